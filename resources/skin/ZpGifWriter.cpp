/*
 * Turns a list of frames into a looping palette GIF. Flatten reduces each frame to 24-bit colours,
 * with -1 for transparent pixels. ReduceColours masks low channel bits until at most 255 distinct
 * colours remain, and numbers them from slot 1, leaving slot 0 as the transparent index.
 * WriteAnimatedGif then writes one global 256-entry palette and a looping application block. For
 * each frame it writes a graphics control extension and the image lines, mapped through that slot
 * index. Any failure returns false with a message in error, and an open file is closed through
 * GifCloser.
 */
#include "ZpGifWriter.h"

#include <gif_lib.h>

#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr int kPaletteSize = 256;
constexpr int kTransparentIndex = 0;
constexpr int kOpaqueAlpha = 128;  // at or above: drawn; below: transparent

// One frame flattened to opaque colours, or -1 for a transparent pixel.
std::vector<int> Flatten(const QImage& frame) {
  const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
  std::vector<int> out;
  out.reserve(size_t(argb.width()) * argb.height());
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb c = line[x];
      const int a = qAlpha(c);
      if (a < kOpaqueAlpha) {
        out.push_back(-1);
        continue;
      }
      // Blends the colour over white: v·a/255 + 255·(255−a)/255. With a = 128, black (0) becomes
      // 32385/255 = 127, while white stays 255.
      auto over = [a](int v) { return (v * a + 255 * (255 - a)) / 255; };
      // The mask drops the alpha byte, so colours compare as plain RGB keys in the map.
      out.push_back(qRgb(over(qRed(c)), over(qGreen(c)), over(qBlue(c))) & 0xFFFFFF);
    }
  }
  return out;
}

// Drops low bits of every channel until the colours fit the palette next to the transparent slot.
int ReduceColours(std::vector<std::vector<int>>& frames, std::map<int, int>& index) {
  for (int drop = 0; drop <= 4; ++drop) {
    // With drop = 2 the mask is 0xFC and keep is 0xFCFCFC. At most 4 low bits are dropped; if the
    // colours still do not fit after that, -1 reports failure.
    const int mask = (0xFF << drop) & 0xFF;
    const int keep = (mask << 16) | (mask << 8) | mask;
    index.clear();
    for (const auto& f : frames)
      for (int c : f)
        if (c >= 0) index.emplace(c & keep, 0);
    // Fewer than 256 means at most 255 colours, which fit slots 1..255 beside slot 0. Pixels are
    // masked only on success, so their values match the index keys looked up when the lines are
    // written.
    if (int(index.size()) < kPaletteSize) {
      for (auto& f : frames)
        for (int& c : f)
          if (c >= 0) c &= keep;
      int next = kTransparentIndex + 1;
      // std::map walks its keys in ascending order, so slots follow colour order.
      for (auto& [colour, slot] : index) slot = next++;
      return drop;
    }
  }
  return -1;
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int err = 0;
    EGifCloseFile(gif, &err);
  }
};

}  // namespace

bool WriteAnimatedGif(const std::string& path, const std::vector<QImage>& frames, int delayCs,
                      std::string& error) {
  if (frames.empty()) {
    error = "no frames";
    return false;
  }
  const int w = frames.front().width();
  const int h = frames.front().height();
  std::vector<std::vector<int>> flat;
  for (const QImage& f : frames) {
    if (f.size() != frames.front().size()) {
      error = "frames differ in size";
      return false;
    }
    flat.push_back(Flatten(f));
  }
  std::map<int, int> index;
  if (ReduceColours(flat, index) < 0) {
    error = "too many colours";
    return false;
  }

  GifColorType colours[kPaletteSize];
  // The 0xFF bytes leave slot 0 and every unused slot white.
  std::memset(colours, 0xFF, sizeof colours);
  for (const auto& [c, slot] : index)
    colours[slot] = GifColorType{GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};

  int err = 0;
  // Held by the unique_ptr so that each early return closes the file through GifCloser.
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileName(path.c_str(), false, &err));
  if (!gif) {
    error = GifErrorString(err);
    return false;
  }
  EGifSetGifVersion(gif.get(), true);
  ColorMapObject* map = GifMakeMapObject(kPaletteSize, colours);
  const bool screenOk = EGifPutScreenDesc(gif.get(), w, h, 8, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  if (!screenOk) {
    error = GifErrorString(gif->Error);
    return false;
  }

  // NETSCAPE2.0 application block: loop forever.
  static const GifByteType kLoop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0") != GIF_OK ||
      EGifPutExtensionBlock(gif.get(), 3, kLoop) != GIF_OK || EGifPutExtensionTrailer(gif.get()) != GIF_OK) {
    error = GifErrorString(gif->Error);
    return false;
  }

  std::vector<GifPixelType> line(size_t(w), 0);
  for (const auto& f : flat) {
    GraphicsControlBlock gcb{};
    // Clearing to background before the next frame keeps transparent pixels from showing the
    // previous frame through.
    gcb.DisposalMode = DISPOSE_BACKGROUND;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delayCs;
    gcb.TransparentColor = kTransparentIndex;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(n), ext) != GIF_OK ||
        EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr) != GIF_OK) {
      error = GifErrorString(gif->Error);
      return false;
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int c = f[size_t(y) * w + x];
        line[size_t(x)] = GifPixelType(c < 0 ? kTransparentIndex : index.at(c));
      }
      if (EGifPutLine(gif.get(), line.data(), w) != GIF_OK) {
        error = GifErrorString(gif->Error);
        return false;
      }
    }
  }
  // Released first so that GifCloser does not close it a second time and the close error can still
  // be reported.
  GifFileType* raw = gif.release();
  if (EGifCloseFile(raw, &err) != GIF_OK) {
    error = GifErrorString(err);
    return false;
  }
  return true;
}
