#pragma once

// Everything of the dispatch stand-in in one include.

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchPrecondition.h"
#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/DispatchSourceMemoryPressure.h"
#include "platform/dispatch/DispatchSourceTimer.h"
#include "platform/dispatch/DispatchSpecificKey.h"
#include "platform/dispatch/DispatchTime.h"
#include "platform/dispatch/DispatchTimeInterval.h"
#include "platform/dispatch/DispatchTimeoutResult.h"
#include "platform/dispatch/DispatchWallTime.h"
#include "platform/dispatch/DispatchWorkItem.h"
#include "platform/dispatch/MainQueue.h"
