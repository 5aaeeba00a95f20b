// The options object of `new NodeTray(icon, options)`: what it may hold and
// the TypeErrors for what it may not.
#ifndef QUILLBOX_TRAY_OPTIONS_H_
#define QUILLBOX_TRAY_OPTIONS_H_

#include <napi.h>

#include "platform.h"

// Reads `options` (undefined, or an object whose `guid` is undefined or a
// GUID's text and whose `clickDelay` is undefined or a boolean) into the
// identity and clickDelay of `into`. False with a TypeError pending for
// anything else; fields it does not know are left to others.
bool ReadTrayOptions(const Napi::Value& options, platform::TrayOptions* into);

#endif  // QUILLBOX_TRAY_OPTIONS_H_
