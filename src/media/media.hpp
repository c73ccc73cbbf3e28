#pragma once
// The ffmpeg side of the media engine in one include: the program driver, frame decoders, encoders, the
// camera, the preview proxy and audio extraction.

#include "media/camera.hpp"
#include "media/convert.hpp"
#include "media/decoder.hpp"
#include "media/encoder.hpp"
#include "media/ffmpeg.hpp"
#include "media/v4l2.hpp"
