// links: velmora_view
// The grid-state file reader on arbitrary bytes: it must refuse them with the library's errors
// or read a content that writes, reads again and writes again to the same bytes. A content
// with a cube object is then applied: the cube loaded and every state restored onto a grid
// over it, which may refuse a layout but must not fail otherwise; the grid's own file of the
// view it ends with must then load back into it.

#include "engine/korvane.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "view/gridstatefile.h"
#include "view/pivotinfo.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

bool read(const QByteArray& bytes, kv::TGridStateContent& content) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    try {
        content = kv::ReadGridState(in);
    } catch (const kv::Exception&) {
        return false;
    }
    return true;
}

QByteArray write(const kv::TGridStateContent& content) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    kv::WriteGridState(out, content.Parts(), 0);
    return bytes;
}

void apply(const kv::TGridStateContent& content) {
    kv::TCustomKorvane cube; // outlives the grid linked to it
    kv::TGridInfo grid;
    grid.SetCube(&cube);
    try {
        kv::LoadCubeObject(cube, content.CubeObject,
                           content.HasVersion ? &content.Version : nullptr);
    } catch (const kv::Exception&) {
        return; // a damaged cube object is the cube file reader's to refuse
    }
    auto restore = [&](const kv::TPivotState* state) {
        try {
            grid.RestorePivotState(state, kv::rmRestoreHidden);
        } catch (const kv::ECubeError&) {
            // a layout beyond the limits is refused
        }
    };
    restore(content.CurrentState.get());
    if (content.PivotStates)
        for (int i = 0; i < content.PivotStates->Count(); ++i)
            restore(&(*content.PivotStates)[i]);
    // Whatever view came of it, the grid writes it and reads it back: a view in force always
    // fits its own cube, so nothing here may raise.
    if (!grid.Active())
        return;
    QByteArray saved;
    {
        QBuffer out(&saved);
        out.open(QIODevice::WriteOnly);
        grid.SaveUncompressed(out, kv::gscPivotStates | kv::gscCurrentState, false);
    }
    QBuffer in;
    in.setData(saved);
    in.open(QIODevice::ReadOnly);
    grid.LoadFromStream(in, nullptr, kv::rmRestoreHidden);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small file must not be able to ask for much memory through its compressed body.
    kv::SetDecompressionLimit(1 << 22);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kv::TGridStateContent content;
    if (!read(bytes, content))
        return 0;
    const QByteArray first = write(content);
    kv::TGridStateContent again;
    if (!read(first, again))
        abort(); // what the library wrote it must read
    if (write(again) != first)
        abort();
    if (content.HasCube)
        apply(content);
    return 0;
}
