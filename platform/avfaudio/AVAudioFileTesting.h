#pragma once

// A seam for tests, which cannot make a real close(2) fail the way a full quota or a network file
// system does.
namespace avfaudio::testing {

// The next file that an AVAudioFile closes is closed, and the close(2) then answers the error number
// as if it had failed.
void failNextClose(int errorNumber);

} // namespace avfaudio::testing
