// Decoding 2048 x 2048 pictures from files, each format beside a baseline
// in the same process: libpng's png_image_finish_read, a plain libjpeg
// scanline loop, WebPDecodeRGBA, giflib's DGifSlurp and libavcodec's PCX
// decoder. The figures of interest are the ratios of each pair.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "pictures/picture_format.h"
#include "pictures/picture_gif.h"
#include "pictures/picture_jpg.h"
#include "pictures/picture_pcx.h"
#include "pictures/picture_png.h"
#include "pictures/picture_webp.h"
#include "pictures/support/picture_fixtures.h"
#include "support/temp_tree.h"

namespace {

constexpr int32_t kSide = 2048;

// A photo-like picture: gradients with noise, so that no coder has it easy.
TRgbaImage Photo(bool alpha) {
  TRgbaImage image = PatternImage(kSide, kSide, alpha, 7);
  std::mt19937 rng(11);
  // Adds 0 to 23 to red, green and blue and skips each fourth byte, the alpha. The sum is made in
  // int and capped, so 250 + 20 gives 255 instead of wrapping to 14.
  for (size_t i = 0; i < image.rgba.size(); ++i)
    if (i % 4 != 3) image.rgba[i] = uint8_t(std::min(255, int(image.rgba[i]) + int(rng() % 24)));
  return image;
}

std::string EncodePng(const TRgbaImage& image) {
  png_image p;
  std::memset(&p, 0, sizeof p);
  p.version = PNG_IMAGE_VERSION;
  p.width = uint32_t(image.width);
  p.height = uint32_t(image.height);
  p.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed. The second call does the writing and
  // sets `size` to the bytes used, to which the string is then cut.
  png_image_write_to_memory(&p, nullptr, &size, 0, image.rgba.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&p, out.data(), &size, 0, image.rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::string EncodeJpeg(const TRgbaImage& image) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output itself and may replace the buffer as it grows, so `buffer` and
  // `size` are good to read only after jpeg_finish_compress. The memory is the caller's to free,
  // with free() and not through the library.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(image.width);
  info.image_height = JDIMENSION(image.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
  // that is set after. The fourth input byte is skipped, as the JPEG holds no alpha.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(image.At(0, int32_t(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

std::string EncodeWebP(const TRgbaImage& image) {
  uint8_t* out = nullptr;
  size_t size = WebPEncodeRGBA(image.rgba.data(), image.width, image.height, image.width * 4, 75.0f, &out);
  // The bytes are copied out because the buffer belongs to libwebp's allocator and has to go back
  // through WebPFree.
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

std::string EncodeGif(const std::string& path) {
  const TRgbaImage image = PalettedImage(kSide, kSide, 200, 3);
  std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
  std::vector<GifByteType> indices(size_t(kSide) * kSide);
  // One slot for each 24-bit colour, -1 until that colour is met. Colours get palette indices in
  // order of first appearance, so the GIF keeps them exactly. The picture may have at most 256
  // different colours, the size of `colours`.
  std::vector<int32_t> lookup(1 << 24, -1);
  int32_t count = 0;
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint8_t* p = image.rgba.data() + i * 4;
    // Red is the low byte: the colour (1, 2, 3) gives 1 + 512 + 196608 = 197121.
    const uint32_t key = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    if (lookup[key] < 0) {
      lookup[key] = count;
      colours[size_t(count++)] = GifColorType{p[0], p[1], p[2]};
    }
    indices[i] = GifByteType(lookup[key]);
  }
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  // giflib copies the map into the screen descriptor, so ours is still freed below. The image gets
  // no map of its own, which is why GifLibrary reads its colours from SColorMap.
  EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr);
  for (int32_t y = 0; y < kSide; ++y) EGifPutLine(gif, indices.data() + size_t(y) * kSide, kSide);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return TempTree::ReadFile(path);
}

std::string EncodePcx(AVPixelFormat format) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCX);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = kSide;
  context->height = kSide;
  context->pix_fmt = format;
  // libavcodec refuses to open a video encoder that has no time base, even for a single picture.
  context->time_base = AVRational{1, 25};
  avcodec_open2(context, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  frame->format = format;
  frame->width = kSide;
  frame->height = kSide;
  // Needs the format and size set above. The rows it allocates may be padded, so the pixel loop
  // steps by linesize and not by the width.
  av_frame_get_buffer(frame, 0);
  const TRgbaImage image = format == AV_PIX_FMT_PAL8 ? PalettedImage(kSide, kSide, 200, 5) : Photo(false);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      const uint8_t* p = image.At(x, y);
      if (format == AV_PIX_FMT_PAL8) {
        // Coarse palette: 6 x 6 x 6 levels.
        const int32_t index = (p[0] * 6 / 256) * 36 + (p[1] * 6 / 256) * 6 + p[2] * 6 / 256;
        // The index is red level * 36 + green level * 6 + blue level, with levels 0 to 5. For
        // (255, 128, 0) the levels are 5, 3 and 0, giving 198; the largest index is 215.
        frame->data[0][y * frame->linesize[0] + x] = uint8_t(index);
      } else {
        std::memcpy(frame->data[0] + y * frame->linesize[0] + x * 3, p, 3);
      }
    }
  if (format == AV_PIX_FMT_PAL8)
    for (int32_t i = 0; i < 256; ++i) {
      // The inverse of the index above: 198 gives levels 5, 3 and 0, which times 51 are 255, 153
      // and 0. Entries 216 to 255 repeat the first forty and no pixel uses them.
      const uint32_t r = uint32_t(i / 36 % 6 * 51), g = uint32_t(i / 6 % 6 * 51), b = uint32_t(i % 6 * 51);
      // A PAL8 frame keeps its palette in the second plane, as 32-bit words with alpha in the top
      // byte.
      reinterpret_cast<uint32_t*>(frame->data[1])[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  AVPacket* packet = av_packet_alloc();
  avcodec_send_frame(context, frame);
  // A null frame tells the encoder that no more input comes, so it hands over what it still holds.
  // If no packet follows, the result is an empty string.
  avcodec_send_frame(context, nullptr);
  std::string out;
  if (avcodec_receive_packet(context, packet) == 0) out.assign(reinterpret_cast<char*>(packet->data), packet->size);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return out;
}

// Writes each encoded picture once into a temporary tree. The strings hold paths and not file
// contents, so the tree has to live as long as they are used.
struct TFixtures {
  TempTree tree;
  std::string png, jpeg, webp, gif, pcx24, pcx8;
  TFixtures() {
    SetLogLevel(0);
    const TRgbaImage photo = Photo(true);
    png = Write("p.png", EncodePng(photo));
    jpeg = Write("p.jpg", EncodeJpeg(photo));
    webp = Write("p.webp", EncodeWebP(photo));
    gif = tree.At("p.gif");
    // giflib writes this file itself, so it does not go through Write, and the bytes returned are
    // not needed.
    EncodeGif(gif);
    pcx24 = Write("p24.pcx", EncodePcx(AV_PIX_FMT_RGB24));
    pcx8 = Write("p8.pcx", EncodePcx(AV_PIX_FMT_PAL8));
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    tree.WriteFile(name, bytes);
    return tree.At(name);
  }
};

TFixtures& Fixtures() {
  static TFixtures fixtures;
  return fixtures;
}

// Ours: header, reservation in a block (as the player's texture memory),
// decode, finish.
template <class TFormat>
void Ours(benchmark::State& state, const std::string& path, bool premultiply = true) {
  // Made once outside the loop and lent to the picture of each pass, so the pixel memory is not
  // allocated anew every time. It holds 2048 * 2048 * 4 = 16,777,216 bytes.
  TMemoryBlock block(kSide * kSide * 4, "bench");
  for (auto _ : state) {
    TFile file;
    // Opening the file is timed too, as the baselines also open or read theirs in each pass.
    file.OpenForRead(W(path));
    TFormat format;
    int32_t w = 0, h = 0;
    TPictureMEM picture;
    picture.SetMemoryBlock(&block);
    picture.SetPremultiply(premultiply);
    if (!format.ReadHeader(file, w, h)) state.SkipWithError("header");
    // The size is known only once the header is read, and Reserve needs it, so the order is
    // header, size, reservation, decode.
    picture.SetSize(w, h);
    picture.Reserve(true);
    if (!format.Decode(file, picture)) state.SkipWithError("decode");
    format.Finish();
    benchmark::DoNotOptimize(picture.GetPixels()[0]);
  }
}

// Argument 1: colours multiplied by alpha, as pictures load by default;
// 0: as the baselines give them.
// The premultiplication alone, over a scene background of 1280 x 480:
// argument 1 opaque, 0 with alpha changing from pixel to pixel. Its cost
// does not depend on the colours, so the same pixels are used again.
void Premultiply(benchmark::State& state) {
  TRgbaImage image = PatternImage(1280, 480, true, 3);
  // Starts at the first alpha byte and steps by whole pixels. With argument 0 the alpha is the
  // pixel's number modulo 256: pixel 300 has i = 1203, and 300 becomes 44.
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = state.range(0) != 0 ? 255 : uint8_t(i / 4);
  for (auto _ : state) {
    PremultiplyRgba(image.rgba.data(), image.rgba.size() / 4);
    benchmark::DoNotOptimize(image.rgba.data());
    // Makes the compiler treat the pixels as read here, so it cannot drop the writes of a pass.
    benchmark::ClobberMemory();
  }
}

void PngOurs(benchmark::State& state) { Ours<TPicturePNG>(state, Fixtures().png, state.range(0) != 0); }
void PngLibrary(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_file(&p, Fixtures().png.c_str());
    // Set after the header is read, because that call fills in the file's own format; changing it
    // asks libpng to convert to RGBA.
    p.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means tightly packed rows. This call also releases what libpng allocated
    // for the read, so no separate clean-up follows.
    png_image_finish_read(&p, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out[0]);
  }
}

void JpegOurs(benchmark::State& state) { Ours<TPictureJPG>(state, Fixtures().jpeg); }
void JpegLibrary(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    FILE* in = std::fopen(Fixtures().jpeg.c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header chooses a default output format, so RGBA is asked for after it and before
    // decompression starts.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      // output_scanline is advanced by each read, so it gives the place of the next row: row 3
      // starts at byte 3 * 8192 = 24576.
      JSAMPROW row = out.data() + size_t(info.output_scanline) * kSide * 4;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    benchmark::DoNotOptimize(out[0]);
  }
}

void WebPOurs(benchmark::State& state) { Ours<TPictureWebP>(state, Fixtures().webp, state.range(0) != 0); }
void WebPLibrary(benchmark::State& state) {
  for (auto _ : state) {
    const std::string bytes = TempTree::ReadFile(Fixtures().webp);
    int w = 0, h = 0;
    // libwebp allocates the output in each pass, so its figure includes that allocation, while the
    // PNG, JPEG and GIF baselines reuse one buffer.
    uint8_t* out = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h);
    benchmark::DoNotOptimize(out[0]);
    WebPFree(out);
  }
}

void GifOurs(benchmark::State& state) { Ours<TPictureGIF>(state, Fixtures().gif); }
void GifLibrary(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(Fixtures().gif.c_str(), &error);
    DGifSlurp(gif);
    // To RGBA, as ours gives it.
    const SavedImage& image = gif->SavedImages[0];
    const GifColorType* colours = gif->SColorMap->Colors;
    // Decoding leaves one palette index per pixel, so the baseline looks up the colours as well.
    // The image and colour pointers belong to `gif` and end with DGifCloseFile.
    for (size_t i = 0; i < out.size() / 4; ++i) {
      const GifColorType& c = colours[image.RasterBits[i]];
      out[i * 4] = c.Red;
      out[i * 4 + 1] = c.Green;
      out[i * 4 + 2] = c.Blue;
      out[i * 4 + 3] = 255;
    }
    DGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(out[0]);
  }
}

void PcxOurs(benchmark::State& state) {
  // The argument is the bits per pixel of the file: 24 picks the RGB one, anything else the
  // paletted one. PcxLibrary chooses in the same way, so rows with equal arguments form a pair.
  Ours<TPicturePCX>(state, state.range(0) == 24 ? Fixtures().pcx24 : Fixtures().pcx8);
}
void PcxLibrary(benchmark::State& state) {
  const std::string& path = state.range(0) == 24 ? Fixtures().pcx24 : Fixtures().pcx8;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCX);
  for (auto _ : state) {
    const std::string bytes = TempTree::ReadFile(path);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    // The packet only borrows the bytes, so `bytes` must outlive it; freeing the packet does not
    // free them.
    packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    packet->size = int(bytes.size());
    AVFrame* frame = av_frame_alloc();
    avcodec_send_packet(context, packet);
    if (avcodec_receive_frame(context, frame) != 0) state.SkipWithError("libavcodec");
    // The frame stays in the decoder's own pixel format. Unlike GifLibrary, this baseline does no
    // conversion to RGBA, which matters when reading the ratio.
    benchmark::DoNotOptimize(frame->data[0]);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
}

BENCHMARK(PngOurs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// Reported in microseconds, unlike the decoders' milliseconds, so convert before setting it
// against the gap between PngOurs with argument 1 and with 0.
BENCHMARK(Premultiply)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(PngLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(WebPOurs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(WebPLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(GifOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(GifLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(PcxOurs)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(PcxLibrary)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
