// Everything a filter module needs from the framework, in one include.
#pragma once

#include "factory.h"
#include "filter.h"
#include "media_type.h"
#include "pin.h"
#include "platform.h"
#include "seeking.h"
#include "sync.h"
#include "transform.h"
#include "unknown.h"
