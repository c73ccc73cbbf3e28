#pragma once
// The project's captions as SubRip text in the time of the edited video, so that they line up with the
// exported file: cut parts disappear and sped-up parts are shortened.

#include <string>

#include "project/model.hpp"

namespace vorlami {

// One cue per piece of at least 0.05 s that each caption keeps after the edit (a caption split by a cut gives
// a cue per piece, each with the whole text), numbered from 1 over the kept cues, each followed by a blank
// line. Empty when no cue is left.
std::string captions_to_srt(const Project& project);

// "HH:MM:SS,mmm" of output seconds: milliseconds rounded half away from zero, a time before 0 as 0, hours not
// wrapped at 24.
std::string srt_stamp(double seconds);

}  // namespace vorlami
