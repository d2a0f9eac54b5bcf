#pragma once
// Encoding of container entries as their flag word asks, and the matching
// decoding with every size checked against the bytes actually present.
//
// Order of the encodings, writer side: the content (a file, optionally
// followed by a zero byte and its ".tsv" companion, with the picture header
// values scrambled by name) is either cut into compressed chunks (each chunk
// scrambled on its own), or compressed as one zlib stream, or kept plain; the
// stored bytes of the last two forms are then scrambled as a whole, or only
// their first 300 bytes. Readers undo this in the reverse order.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/text/tstring.h"

class TFile;
class TMemoryBuffer;

namespace entry_codec {

// Largest stored chunk the project-file reader accepts.
constexpr uint32_t kChunkLimit = 2097152;
// Source bytes per chunk: even incompressible data (zlib's worst case adds
// 5 bytes per 16 KiB block and 6 per stream) stays below kChunkLimit.
constexpr uint32_t kChunkSource = 0x1F0000;
constexpr uint32_t kChunkEnd = 0xFFEEFFEE;
constexpr uint32_t kHeadBytes = 300;
// The picture header values sit at content offsets 16 to 23.
constexpr uint32_t kPictureHeaderStart = 16;
constexpr uint32_t kPictureHeaderBytes = 8;
// Deflate cannot shrink data by more than about 1032:1; a larger claimed
// ratio means a damaged index, refused before anything is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;

// A content stream. Read fills dst completely unless the content ends.
class TSource {
 public:
  virtual ~TSource() = default;
  // False on a read error; *got < n only at the end of the content.
  virtual bool Read(uint8_t* dst, uint32_t n, uint32_t* got) = 0;
  // Total bytes when known (for block sizing), else -1.
  virtual int64_t Size() const = 0;
};

std::unique_ptr<TSource> MakeBufferSource(const uint8_t* data, uint32_t length);
// A disk file, and with a companion the zero byte and path + ".tsv" when that
// opens. Null when the file cannot be opened.
std::unique_ptr<TSource> MakeDiskSource(const TString& path, bool withCompanion);
// Scrambles content bytes 16 to 23 keyed by the name (picture readers undo it).
std::unique_ptr<TSource> MakeHeaderScrambler(std::unique_ptr<TSource> inner, const TString& key);

enum class EncodeResult { kOk, kSourceFailed, kOutputFailed, kTooLarge };

struct EncodedSizes {
  uint64_t stored = 0;
  uint64_t content = 0;
};

// Writes the encoded content at the output's position.
EncodeResult Encode(TFile& out, TSource& source, const TString& password, int32_t flags, EncodedSizes& sizes);

// Decodes stored bytes into out (replaced). contentSize is the index's
// uncompressed size. On failure out is empty and *error (when error is not
// null) holds the reason.
bool Decode(const uint8_t* stored, uint32_t storedSize, uint32_t contentSize, int32_t flags, const TString& password,
            TMemoryBuffer& out, std::string* error);

}  // namespace entry_codec
