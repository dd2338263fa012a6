#pragma once
// The dialog plugin (namespace "dialog"): the folder picker ("open"), the yes/no question
// ("ask"), the confirmation box ("confirm") and the message box ("message"). Every dialog
// is non-blocking: it is shown, the operation returns, and the reply comes when the user
// closes it. Texts are shown as plain text, never as markup, and button labels without
// mnemonics. A dialog still open when the window closes is closed with it; its answer is
// dropped by the bridge.
//
// "open" chooses one folder only (options.directory true, options.multiple false or left
// out); other forms are refused with "the chooser picks one folder only: options.directory
// must be true and options.multiple false".

#include <memory>

#include "shell/dialog_seam.hpp"
#include "shell/plugin.hpp"

namespace dovrel::shell {

// `seam` (may be null) takes the user's place in the automation build.
[[nodiscard]] Plugin dialog_plugin(std::shared_ptr<DialogSeam> seam);

}  // namespace dovrel::shell
