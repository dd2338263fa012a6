#pragma once
// One name table per tagged union and enum of the rule model: the names of the JSON form
// (and, for actions, of the stored `action_type`), in the order of the alternatives. The
// JSON reader, the JSON writer and the stored forms all take their names from here.
//
// A union's table lists one entry per alternative, each entry tagged with the alternative's
// type, and a static_assert holds the tags to the variant's alternatives, in order: a table
// that is reordered, or a variant that gains an alternative, does not compile. An enum's
// table is checked to list each value at its own position. Constants, any thread.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "model/rule.hpp"

namespace dovrel::model {

// What a variant carries in the JSON form: nothing (written as its bare name), named fields
// (an object), or one unnamed value.
enum class Carries { Nothing, Fields, Value };

template <class T>
struct Alternative {
    using type = T;
    std::string_view name;
    Carries carries = Carries::Nothing;
    std::string_view stored = {};  // the stored form, where the union has one
};

template <class E>
struct EnumName {
    E value;
    std::string_view name;
};

// The table of each union and enum; see the definitions below.
template <class T>
struct NameTable;

template <>
struct NameTable<NumericOperator> {
    static constexpr std::string_view kUnionName = "NumericOperator";
    static constexpr std::tuple kEntries{
        Alternative<Equals>{"Equals"},
        Alternative<GreaterThan>{"GreaterThan"},
        Alternative<LessThan>{"LessThan"},
        Alternative<Between>{"Between", Carries::Fields},
    };
};

template <>
struct NameTable<DateReference> {
    static constexpr std::string_view kUnionName = "DateReference";
    static constexpr std::tuple kEntries{
        Alternative<Absolute>{"Absolute", Carries::Value},
        Alternative<Relative>{"Relative", Carries::Fields},
    };
};

template <>
struct NameTable<Condition> {
    static constexpr std::string_view kUnionName = "Condition";
    static constexpr std::tuple kEntries{
        Alternative<FileExtension>{"FileExtension", Carries::Fields},
        Alternative<FileName>{"FileName", Carries::Fields},
        Alternative<FileSize>{"FileSize", Carries::Fields},
        Alternative<DateModified>{"DateModified", Carries::Fields},
    };
};

template <>
struct NameTable<GroupStrategy> {
    static constexpr std::string_view kUnionName = "GroupStrategy";
    static constexpr std::tuple kEntries{
        Alternative<Date>{"Date", Carries::Fields},
        Alternative<Extension>{"Extension"},
        Alternative<Alphabetical>{"Alphabetical"},
    };
};

template <>
struct NameTable<Action> {
    static constexpr std::string_view kUnionName = "Action";
    static constexpr std::tuple kEntries{
        Alternative<Move>{"Move", Carries::Fields, "move"},
        Alternative<Copy>{"Copy", Carries::Fields, "copy"},
        Alternative<Rename>{"Rename", Carries::Fields, "rename"},
        Alternative<Delete>{"Delete", Carries::Nothing, "delete"},
        Alternative<GroupBy>{"GroupBy", Carries::Fields, "groupby"},
    };
};

template <>
struct NameTable<StringOperator> {
    static constexpr std::array kEntries{
        EnumName<StringOperator>{StringOperator::Is, "Is"},
        EnumName<StringOperator>{StringOperator::IsNot, "IsNot"},
        EnumName<StringOperator>{StringOperator::Contains, "Contains"},
        EnumName<StringOperator>{StringOperator::StartsWith, "StartsWith"},
        EnumName<StringOperator>{StringOperator::EndsWith, "EndsWith"},
    };
};

template <>
struct NameTable<DateOperator> {
    static constexpr std::array kEntries{
        EnumName<DateOperator>{DateOperator::Before, "Before"},
        EnumName<DateOperator>{DateOperator::After, "After"},
        EnumName<DateOperator>{DateOperator::Within, "Within"},
    };
};

template <>
struct NameTable<LogicalOperator> {
    static constexpr std::array kEntries{
        EnumName<LogicalOperator>{LogicalOperator::And, "And"},
        EnumName<LogicalOperator>{LogicalOperator::Or, "Or"},
        EnumName<LogicalOperator>{LogicalOperator::Not, "Not"},
    };
};

namespace names_detail {

template <class Tuple>
struct VariantOf;
template <class... A>
struct VariantOf<std::tuple<A...>> {
    using type = std::variant<typename A::type...>;
};

template <class Union>
constexpr bool matches_variant = std::is_same_v<
    typename VariantOf<std::remove_const_t<decltype(NameTable<Union>::kEntries)>>::type, Union>;

template <class E>
constexpr bool in_value_order() {
    const auto& entries = NameTable<E>::kEntries;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (static_cast<std::size_t>(entries[i].value) != i)
            return false;
    return true;
}

template <class T, class Union, std::size_t I = 0>
constexpr std::size_t index_of() {
    static_assert(I < std::variant_size_v<Union>, "not an alternative of the union");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Union>, T>)
        return I;
    else
        return index_of<T, Union, I + 1>();
}

}  // namespace names_detail

static_assert(names_detail::matches_variant<NumericOperator>);
static_assert(names_detail::matches_variant<DateReference>);
static_assert(names_detail::matches_variant<Condition>);
static_assert(names_detail::matches_variant<GroupStrategy>);
static_assert(names_detail::matches_variant<Action>);
static_assert(names_detail::in_value_order<StringOperator>());
static_assert(names_detail::in_value_order<DateOperator>());
static_assert(names_detail::in_value_order<LogicalOperator>());

// A union's names and what each alternative carries, in alternative order.
struct VariantName {
    std::string_view name;
    Carries carries;
    std::string_view stored;
};
template <class Union>
constexpr auto variant_names() {
    static_assert(std::tuple_size_v<std::remove_const_t<decltype(NameTable<Union>::kEntries)>> ==
                  std::variant_size_v<Union>);
    return std::apply(
        [](const auto&... entry) {
            return std::array<VariantName, sizeof...(entry)>{
                VariantName{entry.name, entry.carries, entry.stored}...};
        },
        NameTable<Union>::kEntries);
}

// The entry of the alternative T of Union.
template <class Union, class T>
constexpr VariantName variant_name() {
    return variant_names<Union>()[names_detail::index_of<T, Union>()];
}

// The entry of the alternative that `value` holds.
template <class Union>
constexpr VariantName variant_name_of(const Union& value) {
    return variant_names<Union>()[value.index()];
}

// Calls take(std::type_identity<T>{}) for the alternative T at `index` of Union and returns
// its result; `index` must be below the number of alternatives.
template <class Union, class Take>
decltype(auto) with_alternative(std::size_t index, Take&& take) {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) {
        using Result = decltype(take(std::type_identity<std::variant_alternative_t<0, Union>>{}));
        Result result{};
        (void)((index == I
                    ? (result = take(std::type_identity<std::variant_alternative_t<I, Union>>{}),
                       true)
                    : false) ||
               ...);
        return result;
    }
    (std::make_index_sequence<std::variant_size_v<Union>>{});
}

// An enum's names in value order, and the name of one value.
template <class E>
constexpr auto enum_names() {
    constexpr auto& entries = NameTable<E>::kEntries;
    std::array<std::string_view, entries.size()> names{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        names[i] = entries[i].name;
    return names;
}
template <class E>
constexpr std::string_view enum_name(E value) {
    return NameTable<E>::kEntries[static_cast<std::size_t>(value)].name;
}

}  // namespace dovrel::model
