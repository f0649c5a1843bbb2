#include "hosts/window/renderer_presenter.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/shared/text_screen_picture.h"
#include "platform/video_bios.h"

namespace hosts::window {
namespace {

// OpenGL drivers that draw with the processor.
constexpr std::string_view kSoftwareRasterisers[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};

// Whether the renderer draws with the processor: SDL's software renderer, or
// OpenGL on a software rasteriser. Asked right after the renderer was made, while
// its OpenGL context is current.
bool renderer_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  // A renderer that cannot be queried counts as software, so Make refuses it under
  // only_in_hardware. An OpenGL driver that gives no name below counts as hardware instead.
  if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  // Tests only the start of the name, so opengles2 goes on to the driver check as well. Any other
  // backend without the software flag counts as hardware.
  if (std::string_view(info.name).rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const auto* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
  if (name == nullptr) return false;
  const std::string_view renderer_name(name);
  for (std::string_view software : kSoftwareRasterisers) {
    if (renderer_name.find(software) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<RendererPresenter> RendererPresenter::Make(SDL_Window* window, Scale scale, bool only_in_hardware) {
  std::unique_ptr<RendererPresenter> made(new RendererPresenter());
  made->scale_ = scale;
  SDL_Renderer*& renderer = made->renderer_;
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr && !only_in_hardware) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr || (only_in_hardware && renderer_in_software(renderer))) return nullptr;
  made->frame_texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                           kFrameWidth, kFrameHeight);
  if (made->frame_texture_ == nullptr) return nullptr;
  SDL_SetTextureScaleMode(made->frame_texture_, SDL_ScaleModeNearest);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  made->render_targets_ = SDL_RenderTargetSupported(renderer) == SDL_TRUE;
  made->max_texture_ = {info.max_texture_width, info.max_texture_height};
  made->vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  made->made_with_vsync_ = made->vsync_;
  return made;
}

RendererPresenter::~RendererPresenter() {
  // Textures go first, because SDL_DestroyRenderer also frees the textures of its renderer and
  // would leave these pointers dangling. After Abandon every pointer is null and nothing is freed
  // here.
  if (text_ != nullptr) SDL_DestroyTexture(text_);
  if (beam_ != nullptr) SDL_DestroyTexture(beam_);
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  if (frame_texture_ != nullptr) SDL_DestroyTexture(frame_texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

void RendererPresenter::take_frame() {
  if (!text_dots_.empty()) return;
  colours_.Refresh();
  changes_.Take(platform::FrameBuffer(), colours_.Rgba().data());
  if (changes_.Any()) upload_texture();
}

// Only the rows that changed go to the texture.
void RendererPresenter::upload_texture() {
  // The upload is one band of full rows from the first changed to the last: changes in rows 10 and
  // 50 send 41 rows, the unchanged ones between them included.
  const std::vector<ColumnSpan>& rows = changes_.Rows();
  int first = 0;
  while (first < kFrameHeight && rows[first].Empty()) ++first;
  int last = kFrameHeight;
  while (last > first && rows[last - 1].Empty()) --last;
  if (first == last) return;
  const SDL_Rect band{0, first, kFrameWidth, last - first};
  SDL_UpdateTexture(frame_texture_, &band, changes_.Pixels() + first * kFrameWidth,
                    kFrameWidth * static_cast<int>(sizeof(std::uint32_t)));
  prescaled_stale_ = true;
}

bool RendererPresenter::Present() {
  take_frame();
  return PresentTaken();
}

bool RendererPresenter::PresentTaken() {
  if ((!text_dots_.empty() || !changes_.Any()) && !whole_) return false;
  draw();
  if (watching_) {
    const auto before = std::chrono::steady_clock::now();
    SDL_RenderPresent(renderer_);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    shown_in_a_row_ = watch_refresh_ > 0 && waited >= 0.5 * watch_refresh_ ? shown_in_a_row_ + 1 : 0;
  } else {
    SDL_RenderPresent(renderer_);
  }
  whole_ = false;
  return true;
}

void RendererPresenter::PresentEachRefresh(int refreshes) {
  take_frame();
  // Draws again for each refresh, as SDL does not promise to keep the back buffer after a present.
  // Changes are not tested, because the presents themselves time the frame and must happen even
  // for a still picture.
  for (int i = 0; i < refreshes; ++i) {
    draw();
    SDL_RenderPresent(renderer_);
  }
  if (refreshes > 0) whole_ = false;  // a frame no refresh shows leaves the window as it was
}

void RendererPresenter::Invalidate() {
  whole_ = true;
  prescaled_stale_ = true;  // Direct3D loses the render target's contents with the device
}

void RendererPresenter::StopVsync() {
  SDL_RenderSetVSync(renderer_, 0);
  vsync_ = false;
}

void RendererPresenter::WatchFrames(double refresh_seconds) {
  if (renderer_ == nullptr) return;
  SDL_RenderSetVSync(renderer_, 1);
  watching_ = true;
  watch_refresh_ = refresh_seconds;
  shown_in_a_row_ = 0;
}

void RendererPresenter::StopWatchingFrames() {
  if (watching_ && renderer_ != nullptr) SDL_RenderSetVSync(renderer_, 0);
  watching_ = false;
}

void RendererPresenter::ResumeVsync() {
  if (renderer_ == nullptr) return;
  watching_ = false;
  vsync_ = SDL_RenderSetVSync(renderer_, 1) == 0;
}

// Drops the pointers without freeing anything, so the destructor leaves SDL's objects alone.
// Nothing may be presented afterwards, since renderer_ is null.
void RendererPresenter::Abandon() {
  renderer_ = nullptr;
  frame_texture_ = nullptr;
  prescaled_ = nullptr;
  beam_ = nullptr;
  text_ = nullptr;
}

void RendererPresenter::UseLook(Look look) {
  look_ = look;
  text_stale_ = true;  // the text screen is spread in the look
  whole_ = true;
}

void RendererPresenter::ShowText(std::vector<std::uint8_t> dots) {
  text_dots_ = std::move(dots);
  text_stale_ = true;
  whole_ = true;
  Present();
}

void RendererPresenter::ShowFrame() {
  text_dots_.clear();
  // No frame was taken while text showed, so the texture may be behind; forgetting makes the next
  // Take count every pixel as changed and upload them all.
  changes_.Forget();
  whole_ = true;
}

// Made again only when the picture's height changes.
void RendererPresenter::draw_beam(const SDL_Rect& picture) {
  if (look_ != Look::kCrt || !BeamShows(picture.h, kFrameHeight)) return;
  if (beam_ == nullptr || beam_h_ != picture.h) {
    if (beam_ != nullptr) SDL_DestroyTexture(beam_);
    beam_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 1, picture.h);
    beam_h_ = picture.h;
    if (beam_ == nullptr) return;
    // Each row's colour c and opacity a make the picture under it (c + 1 - a)
    // times as bright: a dark row is black at an opacity, a bright one a grey that
    // adds its share of the picture's own colour.
    const SDL_BlendMode scale_by_row =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_DST_COLOR, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                   SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE,
                                   SDL_BLENDOPERATION_ADD);
    // A renderer without that blend darkens the dark rows alone.
    const bool brightens = SDL_SetTextureBlendMode(beam_, scale_by_row) == 0;
    if (!brightens) SDL_SetTextureBlendMode(beam_, SDL_BLENDMODE_BLEND);
    std::vector<std::uint32_t> rows;
    for (const BeamRow& row : BeamRows(picture.h, kFrameHeight)) {
      if (row.level <= kBeamFull) {
        const auto opacity = static_cast<std::uint32_t>((kBeamFull - row.level) * 255 / kBeamFull);
        rows.push_back(opacity << 24);
      } else {
        const auto grey = brightens ? static_cast<std::uint32_t>(std::min(255, (row.level - kBeamFull) * 255 / kBeamFull)) : 0u;
        rows.push_back(grey * 0x010101u);
      }
    }
    SDL_UpdateTexture(beam_, nullptr, rows.data(), static_cast<int>(sizeof(std::uint32_t)));
    SDL_SetTextureScaleMode(beam_, SDL_ScaleModeNearest);
  }
  SDL_RenderCopy(renderer_, beam_, nullptr, &picture);
}

// The text screen spread over the picture on the processor whenever its dots or
// the picture's size change. Only its lit pixel rows go to the card, stacked in a
// texture as wide as the picture and just high enough for them, and each run of
// them is copied to its place over the cleared window: a text screen is mostly
// dark, and a whole window's texture would cost a software rasteriser
// milliseconds to make and fill.
void RendererPresenter::draw_text(const SDL_Rect& picture) {
  const Size size{picture.w, picture.h};
  if (text_stale_ || !(size == text_size_)) {
    text_size_ = size;
    text_stale_ = false;
    text_bands_.clear();
    const std::vector<std::uint8_t> grey = SpreadTextDots(text_dots_, size.w, size.h, look_);
    std::vector<std::uint32_t> pixels;
    for (int j = 0; j < size.h; ++j) {
      const auto row = grey.begin() + static_cast<std::ptrdiff_t>(j) * size.w;
      if (std::all_of(row, row + size.w, [](std::uint8_t g) { return g == 0; })) continue;
      if (text_bands_.empty() || text_bands_.back().top + text_bands_.back().rows != j) {
        const int packed = text_bands_.empty() ? 0 : text_bands_.back().packed + text_bands_.back().rows;
        text_bands_.push_back({j, 0, packed});
      }
      ++text_bands_.back().rows;
      for (auto g = row; g != row + size.w; ++g) pixels.push_back(0xFF000000u | *g * 0x010101u);
    }
    const int rows = static_cast<int>(pixels.size()) / std::max(1, size.w);
    if (rows > 0 && (text_ == nullptr || text_width_ != size.w || text_rows_ < rows)) {
      if (text_ != nullptr) SDL_DestroyTexture(text_);
      // Room for a few more lines than now, so that the next ones need no new texture.
      constexpr int kRowsSpare = 64;
      text_rows_ = std::min(size.h, rows + kRowsSpare);
      text_width_ = size.w;
      text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, text_width_, text_rows_);
      if (text_ != nullptr) SDL_SetTextureScaleMode(text_, SDL_ScaleModeNearest);
    }
    if (text_ == nullptr) {
      text_bands_.clear();
    } else if (rows > 0) {
      const SDL_Rect packed{0, 0, size.w, rows};
      SDL_UpdateTexture(text_, &packed, pixels.data(), size.w * static_cast<int>(sizeof(std::uint32_t)));
    }
  }
  for (const TextBand& band : text_bands_) {
    const SDL_Rect from{0, band.packed, picture.w, band.rows};
    const SDL_Rect to{picture.x, picture.y + band.top, picture.w, band.rows};
    SDL_RenderCopy(renderer_, text_, &from, &to);
  }
}

// Sharp bilinear on the graphics card: the frame first enlarged by whole numbers
// with nearest neighbour to just cover the picture, then reduced to the exact size
// with linear filtering, which softens only the one line where two pixels meet
// (SharpScaler does the same on the processor).
void RendererPresenter::draw() {
  int output_w = 0;
  int output_h = 0;
  SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
  const Rect target = PlacePicture(scale_, output_w, output_h);
  picture_h_ = target.h;
  const SDL_Rect destination{target.x, target.y, target.w, target.h};
  if (!text_dots_.empty()) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_);
    if (target.w > 0 && target.h > 0) draw_text(destination);
    return;
  }

  SDL_Texture* source = frame_texture_;
  if (render_targets_) {
    // For a 1440 x 1080 picture this gives 1600 x 1200, 5 times across and 6 down, where the
    // texture limit allows it; the final copy then reduces that to size.
    const Size wanted = PrescaleSize({target.w, target.h}, max_texture_);
    if (prescaled_ == nullptr || !(wanted == prescaled_size_)) {
      if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
      prescaled_ =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, wanted.w, wanted.h);
      prescaled_size_ = wanted;
      prescaled_stale_ = true;
      if (prescaled_ != nullptr) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    }
    if (prescaled_ != nullptr) {
      // The enlarged copy is refilled only when stale, so presenting an unchanged frame again
      // skips this step. The target must go back to null before the clear below, which would
      // otherwise wipe the texture. If switching to it fails, the copy stays stale and the frame
      // texture is drawn directly with nearest neighbour.
      if (prescaled_stale_ && SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        prescaled_stale_ = false;
      }
      if (!prescaled_stale_) source = prescaled_;
    }
  }

  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, source, nullptr, &destination);
  // Comes after the scaling, because the beam's rows are screen rows; dimming the frame texture
  // could not darken part of a frame row.
  draw_beam(destination);
}

}  // namespace hosts::window
