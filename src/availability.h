// trayAvailable(): whether the desktop has a notification area to show
// icons in, asked of the platform without making a tray.
#ifndef QUILLBOX_AVAILABILITY_H_
#define QUILLBOX_AVAILABILITY_H_

#include <napi.h>

namespace availability {

// Gives { available, reason }: reason is empty when available, and names
// what is missing otherwise. Blocks for as long as the platform's question
// takes, which is bounded by the platform.
Napi::Value TrayAvailable(const Napi::CallbackInfo& info);

}  // namespace availability

#endif  // QUILLBOX_AVAILABILITY_H_
