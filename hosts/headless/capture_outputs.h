// The headless host's outputs (capture_output.h), one class each: a shot of one
// frame point, the animated GIF, the animated PNG, the video and the text screen at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/headless/capture_output.h"
#include "hosts/headless/video_encoder.h"
#include "hosts/headless/video_writer.h"
#include "hosts/shared/frame_shot.h"

namespace hosts::headless {

// The frame at frame point frame as a PNG (frame_shot.h).
std::unique_ptr<CaptureOutput> MakeShotOutput(const std::string& file, std::uint32_t frame, ShotKind kind);

// Every second frame of first to last as an animated GIF (gif_capture.h).
std::unique_ptr<CaptureOutput> MakeGifOutput(const std::string& file, std::uint32_t first, std::uint32_t last);

// Every frame of first to last as an animated PNG (apng_capture.h).
std::unique_ptr<CaptureOutput> MakeApngOutput(const std::string& file, std::uint32_t first, std::uint32_t last);

// The frames first to last (last_given: as --video-to, not the end of the run) as
// a video of format, encoded by module; its progress
// on standard error, where expected is the number of frames it should get. With
// manifest, the file that lists the video's frames (VideoManifest), put in place
// after the video.

// The manifest of a lossless video: what it is, then one MD5 a frame.
std::string VideoManifest(const std::string& video, const VideoFormat& format, const std::vector<std::string>& hashes);
std::unique_ptr<CaptureOutput> MakeVideoOutput(const std::string& file, std::uint32_t first, std::uint32_t last,
                                               bool last_given,
                                               const VideoFormat& format, const VideoEncoderModule& module,
                                               std::uint32_t expected, const std::optional<std::string>& manifest);

// The 80 x 25 text screen at the end of the run, trailing blanks removed.
std::unique_ptr<CaptureOutput> MakeTextOutput(const std::string& file);

}  // namespace hosts::headless
