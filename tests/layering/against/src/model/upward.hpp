#pragma once
// A model header that reaches up into storage: the layering test must refuse it.
#include <string>

#include "storage/row.hpp"
#include "util/utf8.hpp"
