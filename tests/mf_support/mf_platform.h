// Media Foundation's headers, after the platform's, for the session tests.
#pragma once

#include "platform.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
