#pragma once

// Everything of the Core Audio base types in one include.

#include "platform/coreaudio/AudioBufferList.h"
#include "platform/coreaudio/AudioChannelLayout.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"
#include "platform/coreaudio/AudioTimeStamp.h"
#include "platform/coreaudio/CoreAudioBaseTypes.h"
