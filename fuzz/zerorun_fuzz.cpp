// links: velmora_foundation
// ZeroRunDecompress on arbitrary bytes under a size cap; then the input compressed and
// decompressed again must come back unchanged.

#include "codec_fuzz.h"

#include "foundation/blockcompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::checkCodec(
        [](QIODevice& in, QIODevice& out) { kv::ZeroRunCompress(in, out); },
        [](QIODevice& in, QIODevice& out, int64_t cap) { kv::ZeroRunDecompress(in, out, cap); },
        data, size);
}
