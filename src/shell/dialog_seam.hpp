#pragma once
// The dialogs' test seam, present in the automation build only: the end-to-end tests script
// the answers of the native dialogs and read back what each dialog showed.
//
// It is switched on by the environment variable DOVREL_DIALOG_SEAM naming a folder (and
// only when the program runs with --automation). There:
//   answers.json  written by the test: a JSON array of answers, taken in order, one by each
//                 folder picker ("open": a path text, anything else cancels), yes/no question
//                 ("ask") and confirmation ("confirm": true answers yes, anything else no).
//                 Message boxes take no answer. The file is read again at every dialog, so a
//                 test may append answers while the program runs. A dialog finding no answer
//                 left is answered no / cancelled.
//   shown.jsonl   written by the program: one JSON object per dialog, in the order shown:
//                 {"dialog": "ask"|"confirm"|"message"|"open", "title", "message", "kind",
//                  "buttons": [labels as shown], "scripted": bool, "answer": ...}
//                 The message box texts are read back from the dialog widgets as displayed,
//                 so a text shown as markup would show up changed. The folder picker is not
//                 displayed; its record carries "title", "directory" and "multiple".
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::shell {

struct SeamAnswer {
    bool scripted = false;
    std::optional<bool> yes;            // for ask and confirm
    std::optional<std::string> folder;  // for open
};

struct ShownDialog {
    std::string dialog;  // ask, confirm, message, open
    std::string title;
    std::string message;
    std::string kind;
    std::vector<std::string> buttons;
    std::optional<bool> directory;
    std::optional<bool> multiple;
};

class DialogSeam {
  public:
    // The seam of this process, or null when it is not switched on (always null outside
    // the automation build).
    [[nodiscard]] static std::shared_ptr<DialogSeam> from_environment(bool automation);

    explicit DialogSeam(std::string folder) : folder_(std::move(folder)) {}

    // The next scripted answer for a dialog that takes one.
    [[nodiscard]] SeamAnswer next_answer(bool wants_folder);
    // Appends one record to shown.jsonl.
    void record(const ShownDialog& shown, const SeamAnswer& answer);

  private:
    std::string folder_;
    std::size_t taken_ = 0;
};

}  // namespace dovrel::shell
