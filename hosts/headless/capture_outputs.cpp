/*
 * Turns the frames and final screen of a capture run into files, with one private class per format
 * behind the CaptureOutput interface. The factories at the end hand these classes out, so the host
 * drives them through Create, Take, Finish and Abandon without knowing the format. The base class
 * decides which frame points arrive and when finish runs; the classes here pass pixels and colours
 * to an encoder and then either put the file in place or drop it. A range that was cut short goes
 * to Report, a failed write or encode to Failed.
 */
#include "hosts/headless/capture_outputs.h"

#include <unistd.h>

#include <iostream>
#include <optional>
#include <utility>

#include "hosts/headless/apng_capture.h"
#include "hosts/headless/gif_capture.h"
#include "hosts/headless/output_file.h"
#include "hosts/headless/video_progress.h"
#include "hosts/shared/version.h"
#include "platform/text_console.h"
#include "platform/vga_frame.h"

namespace hosts::headless {
namespace {

// The range is one frame point, and take does the whole job, committing or abandoning out_ itself.
// The base class calls finish straight after take if the output is still open, so the "never
// reached" message there relies on out_ being closed by then.
class ShotOutput final : public CaptureOutput {
 public:
  ShotOutput(const std::string& file, std::uint32_t frame, ShotKind kind)
      : CaptureOutput(file, frame, frame, true), kind_(kind) {}

  bool Create(std::string& error) override { return out_.Create(File(), error); }
  bool IsOpen() const override { return out_.IsOpen(); }

 private:
  void take(std::uint32_t, const std::uint8_t* pixels, const DacColours& colours, OutputReports& reports) override {
    // A failed write is kept by the file and reported by its Commit.
    const auto sink = [this](const std::uint8_t* data, std::size_t size) { out_.Write(data, size); };
    std::string error;
    // The sink returns nothing to the encoder, so two kinds of failure are told apart here: an
    // encoder error gets the path added and drops the file, while a write error first shows in
    // Commit.
    if (!EncodeShot(kind_, pixels, colours.Palette(), sink, error)) {
      error += ": " + out_.Path();
      out_.Abandon();
      reports.Failed(error);
    } else if (!out_.Commit(error)) {
      reports.Failed(error);
    }
  }
  void finish(const RunEnd& end, OutputReports& reports) override {
    reports.Report("frame point " + std::to_string(First()) + " was never reached (" + end.ended + "); " +
                   out_.Path() + " not written");
    out_.Abandon();
  }
  void abandon() override { out_.Abandon(); }

  ShotKind kind_;
  OutputFile out_;
};

// With finish_at_last false, the GIF stays open after its last frame and is put in place once the
// run is over, so a stop signal in between still drops it. Nothing is reported from take; errors
// surface in finish.
class GifOutput final : public CaptureOutput {
 public:
  GifOutput(const std::string& file, std::uint32_t first, std::uint32_t last)
      : CaptureOutput(file, first, last, false) {}

  // The file is moved into gif_, which holds it from then on. The && keeps Open from running on a
  // file that could not be created.
  bool Create(std::string& error) override {
    OutputFile out;
    return out.Create(File(), error) && gif_.Open(std::move(out), error);
  }
  bool IsOpen() const override { return gif_.IsOpen(); }

 private:
  void take(std::uint32_t, const std::uint8_t* pixels, const DacColours& colours, OutputReports&) override {
    gif_.Offer(pixels, colours.Palette());
  }
  void finish(const RunEnd& end, OutputReports& reports) override {
    // This test has to come before last_point is read below: last_point is empty when the run
    // ended before its first frame point, and a written frame proves that one was reached.
    if (gif_.FramesWritten() == 0) {
      reports.Report("no frame of the GIF was reached (--gif-from " + std::to_string(First()) + "; " + end.ended +
                     "); " + File() + " not written");
      gif_.Abandon();
      return;
    }
    // With --gif-to 140 and a run that ended at frame point 90, 90 < 140 gives the message, and
    // the shorter GIF is still finished and kept.
    if (*end.last_point < Last()) {
      reports.Report(end.ended + ", before --gif-to " + std::to_string(Last()) + "; the GIF ends there");
    }
    std::string error;
    if (!gif_.Finish(error)) reports.Failed(error);
  }
  void abandon() override { gif_.Abandon(); }

  GifCapture gif_;
};

// With finish_at_last true, a range that is reached in full is finished from inside Take, with
// last_point equal to Last() and an empty ended text. The comparison in finish is then false, so
// the empty text is not printed as an early end.
class ApngOutput final : public CaptureOutput {
 public:
  ApngOutput(const std::string& file, std::uint32_t first, std::uint32_t last)
      : CaptureOutput(file, first, last, true) {}

  bool Create(std::string& error) override {
    OutputFile out;
    if (!out.Create(File(), error)) return false;
    apng_.Open(std::move(out));
    return true;
  }
  bool IsOpen() const override { return apng_.IsOpen(); }

 private:
  void take(std::uint32_t, const std::uint8_t* pixels, const DacColours& colours, OutputReports&) override {
    apng_.Offer(pixels, colours.Palette());
  }
  void finish(const RunEnd& end, OutputReports& reports) override {
    if (apng_.FramesWritten() == 0) {
      reports.Report("no frame of the animated PNG was reached (--apng-from " + std::to_string(First()) + "; " +
                     end.ended + "); " + File() + " not written");
      apng_.Abandon();
      return;
    }
    if (*end.last_point < Last()) {
      reports.Report(end.ended + ", before --apng-to " + std::to_string(Last()) + "; the animated PNG ends there");
    }
    std::string error;
    if (!apng_.Finish(error)) reports.Failed(error);
  }
  void abandon() override { apng_.Abandon(); }

  ApngCapture apng_;
};

// Pairs the video with an optional manifest that shares its fate: the manifest is committed after
// the video has finished well, and abandoned when the video fails or gets no frame. The encoder
// module is held by reference and must outlive this object.
class VideoOutput final : public CaptureOutput {
 public:
  VideoOutput(const std::string& file, std::uint32_t first, std::uint32_t last, bool last_given,
              const VideoFormat& format, const VideoEncoderModule& module, std::uint32_t expected,
              const std::optional<std::string>& manifest)
      : CaptureOutput(file, first, last, true),
        manifest_name_(manifest),
        last_given_(last_given),
        format_(format),
        module_(module),
        progress_("zeltogram-capture: " + file, expected, std::cerr, ::isatty(STDERR_FILENO) == 1) {}

  // The manifest comes first, so a manifest name that cannot be written stops the run before an
  // encoder is started. If the video then fails to open, the manifest is still open and Abandon
  // has to drop it.
  bool Create(std::string& error) override {
    OutputFile out;
    if (manifest_name_ && !manifest_.Create(*manifest_name_, error)) return false;
    return out.Create(File(), error) && video_.Open(module_, std::move(out), format_, error);
  }
  // Either file keeps the output open, so that Finish and Abandon still reach a manifest whose
  // video is already closed.
  bool IsOpen() const override { return video_.IsOpen() || manifest_.IsOpen(); }
  void ClearLine() override { progress_.Clear(); }

 private:
  void take(std::uint32_t, const std::uint8_t* pixels, const DacColours& colours, OutputReports&) override {
    // A frame the writer refuses does not advance the progress count; the error itself is reported
    // by finish.
    if (video_.Write(pixels, colours.Rgba())) progress_.FrameDone();
  }
  void finish(const RunEnd& end, OutputReports& reports) override {
    progress_.Clear();
    std::string error;
    // No frames after a failure is not the same as a range that was never reached: the failed case
    // goes on to video_.Finish, which supplies the error to report.
    if (video_.FramesWritten() == 0 && !video_.Failed()) {
      reports.Report("no frame of the video was reached (--video-from " + std::to_string(First()) + "; " +
                     end.ended + "); " + File() + " not written");
      video_.Abandon();
      manifest_.Abandon();
    } else if (!video_.Finish(error)) {
      manifest_.Abandon();
      reports.Failed(error);
    } else {
      if (manifest_.IsOpen()) {
        const std::string text = VideoManifest(File(), format_, video_.FrameHashes());
        manifest_.Write(text.data(), text.size());
        // The video is already in place here, so a failed manifest commit is reported but leaves
        // the video where it is.
        if (!manifest_.Commit(error)) reports.Failed(error);
      }
      // Without --video-to the range simply runs to the end of the run, so stopping before Last()
      // is expected and gets no message.
      if (*end.last_point < Last() && last_given_) {
        reports.Report(end.ended + ", before --video-to " + std::to_string(Last()) + "; the video ends there");
      }
      // A rate of 0 stands for the VGA's own, which is not a whole number to pass on, so the
      // progress line is closed without frame count and rate.
      if (format_.rate > 0) {
        progress_.Finish(video_.FramesWritten(), format_.rate);
      } else {
        progress_.Finish();
      }
    }
  }
  void abandon() override {
    if (video_.IsOpen()) progress_.Clear();
    video_.Abandon();
    manifest_.Abandon();
  }

  std::optional<std::string> manifest_name_;
  OutputFile manifest_;
  bool last_given_;
  VideoFormat format_;
  const VideoEncoderModule& module_;
  VideoWriter video_;
  VideoProgress progress_;
};

class TextOutput final : public CaptureOutput {
 public:
  // First is the largest 32-bit number and last is 0, so first > last holds and NextFrame returns
  // nullopt for any frame. The base class therefore never finishes it early; its content comes
  // from Finish after the run.
  explicit TextOutput(const std::string& file) : CaptureOutput(file, kNoFrame, 0, false) {}

  bool Create(std::string& error) override { return out_.Create(File(), error); }
  bool IsOpen() const override { return out_.IsOpen(); }

 private:
  void take(std::uint32_t, const std::uint8_t*, const DacColours&, OutputReports&) override {}
  // Reads the console's rows as they stand at the time of the call, so it must run before anything
  // else changes the text screen. Write results are not checked here; Commit reports a failure.
  void finish(const RunEnd&, OutputReports& reports) override {
    for (int row = 0; row < platform::kTextRows; ++row) {
      const std::string line = std::string(platform::TextScreenRow(row)) + '\n';
      out_.Write(line.data(), line.size());
    }
    std::string error;
    if (!out_.Commit(error)) reports.Failed(error);
  }
  void abandon() override { out_.Abandon(); }

  OutputFile out_;
};

}  // namespace

std::unique_ptr<CaptureOutput> MakeShotOutput(const std::string& file, std::uint32_t frame, ShotKind kind) {
  return std::make_unique<ShotOutput>(file, frame, kind);
}

std::unique_ptr<CaptureOutput> MakeGifOutput(const std::string& file, std::uint32_t first, std::uint32_t last) {
  return std::make_unique<GifOutput>(file, first, last);
}

std::unique_ptr<CaptureOutput> MakeApngOutput(const std::string& file, std::uint32_t first, std::uint32_t last) {
  return std::make_unique<ApngOutput>(file, first, last);
}

// The module is kept by reference, not copied, so it has to stay loaded for as long as the
// returned output exists.
std::unique_ptr<CaptureOutput> MakeVideoOutput(const std::string& file, std::uint32_t first, std::uint32_t last,
                                               bool last_given, const VideoFormat& format,
                                               const VideoEncoderModule& module, std::uint32_t expected,
                                               const std::optional<std::string>& manifest) {
  return std::make_unique<VideoOutput>(file, first, last, last_given, format, module, expected, manifest);
}

// Builds the text without touching a file. The frame count is taken from the hashes, so it agrees
// with the number of lines that follow the header.
std::string VideoManifest(const std::string& video, const VideoFormat& format,
                          const std::vector<std::string>& hashes) {
  // At 320 x 200 with 5:6 pixels the picture is 320 * 5 to 200 * 6, or 1600 to 1200, which is 4:3.
  // Any other size is written as square pixels.
  const bool vga_pixels = format.width == kFrameWidth && format.height == kFrameHeight;
  std::string text = "zeltogram-capture video manifest\n";
  text += "tool=zeltogram-capture " + std::string(ProjectVersion()) + "\n";
  text += "video=" + video + "\n";
  text += std::string("codec=") + (format.codec == VideoCodec::kAv1 ? "av1 lossless" : "x264 lossless rgb") + "\n";
  text += "frames=" + std::to_string(hashes.size()) + "\n";
  // Written as a fraction so that the VGA's rate stays exact: a chosen rate of 60 gives "60/1",
  // while 0 gives the platform's numerator and denominator.
  text += "rate=" + (format.rate > 0 ? std::to_string(format.rate) + "/1"
                                     : std::to_string(platform::kVgaRateNumerator) + "/" +
                                           std::to_string(platform::kVgaRateDenominator)) +
          "\n";
  text += "size=" + std::to_string(format.width) + "x" + std::to_string(format.height) + "\n";
  // The VGA's own pixels are tall when the picture fills a 4:3 screen.
  text += std::string("pixel_aspect=") + (vga_pixels ? "5:6" : "1:1") + "\n";
  // Names the command whose output the hashes are to be compared with, so the hashes must be taken
  // over 24-bit RGB rows, as the encoder's hash_picture does.
  text += "frame_md5=ffmpeg -f framemd5 -pix_fmt rgb24, one a line in order\n";
  for (const std::string& hash : hashes) text += hash + "\n";
  return text;
}

std::unique_ptr<CaptureOutput> MakeTextOutput(const std::string& file) { return std::make_unique<TextOutput>(file); }

}  // namespace hosts::headless
