// Media Foundation's headers as the transform's units include them, after
// the platform's own, and what mingw-w64's headers lack.
#pragma once

#include "platform.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>

// Messages the platform documents beyond those mingw-w64 declares.
inline constexpr ULONG MFT_MESSAGE_DROP_SAMPLES_VALUE = 0x00000003;
inline constexpr ULONG MFT_MESSAGE_COMMAND_TICK_VALUE = 0x00000004;
// Every notification has this bit: MFT_MESSAGE_NOTIFY_BEGIN_STREAMING and on.
inline constexpr ULONG MFT_MESSAGE_NOTIFY_BIT = 0x10000000;
