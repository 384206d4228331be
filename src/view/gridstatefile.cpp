/*
 * Saves a grid's state as a header plus one compressed body of tagged sections, and loads it back.
 * On saving, content bits select borrowed pointers in a TGridStateParts, and WriteGridState builds
 * the whole body in memory before it compresses it into the stream. On loading, ReadGridState
 * checks the header, decompresses and parses into a TGridStateContent that owns new objects, and
 * only then is the grid touched. The load applies the cube first, then the state list and the
 * definitions, and the current view last, so that a refused view can still be undone.
 */
#include "view/gridstatefile.h"

#include "engine/cubefileformat.h"
#include "engine/korvane.h"
#include "foundation/blockcompressor.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "view/changescope.h"
#include "view/pivotinfo.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

namespace kv {

namespace {

// A grid-state body is a cube file's body with sections of its own: the begin and end tags,
// the version, the cube block, the host's bytes and the older writers' raw section are the cube
// file's, so that the cube file's checks recognise it and a cube file reads as a grid-state
// file holding only a cube.
using cubefile::kBodyBegin;
using cubefile::kBodyCube;
using cubefile::kBodyEnd;
using cubefile::kBodyLegacy;
using cubefile::kBodyUserData;
using cubefile::kBodyVersion;
constexpr uint16_t kBodyPivotStates = 4618;
constexpr uint16_t kBodyCurrentState = 4623;
constexpr uint16_t kBodyFunctionDefs = 4633;
constexpr uint16_t kBodySubFunctionDefs = 4634;
constexpr uint16_t kBodySkipped1 = 4639;
constexpr uint16_t kBodySkipped2 = 4641;

template <class T> void writeNested(TKvStream& s, uint16_t tag, const T& object) {
    const int64_t at = BeginNestedWrite(s, tag);
    object.WriteStream(s);
    EndNestedWrite(s, at);
}

// The caller has already consumed the tag, so the object's length comes next and bounds the scope.
// If ReadStream throws, the half-read object is freed here and the caller's content keeps its old
// pointer.
template <class T> std::unique_ptr<T> readNested(TKvStream& s) {
    auto object = std::make_unique<T>(0);
    TKvStream::TNestedScope scope(s, ReadObjectLength(s));
    object->ReadStream(s);
    scope.Finish();
    return object;
}

// The begin tag must come first because parseBody expects it, and the end tag last because it is
// parseBody's only normal exit. The sections between them are found by tag, not by position.
void writeBody(TKvStream& s, const TGridStateParts& p) {
    WriteTag(s, kBodyBegin);
    WriteInteger(s, p.Version, kBodyVersion);
    // A live Cube wins when both are set. CubeObject bytes are copied through unchanged, so
    // content that was read can be written again without loading it into a cube.
    if (p.Cube || p.CubeObject) {
        const int64_t at = BeginNestedWrite(s, kBodyCube);
        if (p.Cube)
            p.Cube->SaveCubeObject(s, p.CubeFactTable);
        else
            s.WriteRaw(p.CubeObject->constData(), p.CubeObject->size());
        EndNestedWrite(s, at);
    }
    WriteObject(s, p.PivotStates, kBodyPivotStates, 0);
    WriteObject(s, p.CurrentState, kBodyCurrentState, 0);
    // writeNested dereferences its object, so null has to be filtered out here, while the
    // WriteObject calls above take the pointer as it is.
    if (p.FunctionDefs)
        writeNested(s, kBodyFunctionDefs, *p.FunctionDefs);
    if (p.SubFunctionDefs)
        writeNested(s, kBodySubFunctionDefs, *p.SubFunctionDefs);
    if (!p.UserData.isEmpty())
        WriteBinary(s, p.UserData.constData(), p.UserData.size(), kBodyUserData);
    WriteTag(s, kBodyEnd);
}

// Loops over the tags until the end tag. Sections may come in any order, and a repeated one
// replaces what the earlier one gave.
TGridStateContent parseBody(const QByteArray& body) {
    QBuffer in;
    in.setData(body);
    in.open(QIODevice::ReadOnly);
    TKvStream s(in);
    TGridStateContent c;
    ExpectTag(s, kBodyBegin);
    for (;;) {
        const uint16_t tag = ReadTag(s);
        if (tag == kBodyEnd)
            return c;
        switch (tag) {
        case kBodyVersion:
            c.Version = ReadInteger(s);
            // Kept apart from the number itself, so that a file without a version can be told from
            // one that says 0.
            c.HasVersion = true;
            break;
        case kBodyCube: {
            const int64_t length = ReadObjectLength(s);
            // The stream began at offset 0 of the body, so its position serves as an index: at
            // position 20 with length 100, bytes 20 to 119 are cut out. The cube is not parsed
            // here; that waits until the rest of the body has been read.
            c.CubeObject =
                body.mid(static_cast<qsizetype>(s.Position()), static_cast<qsizetype>(length));
            s.SkipRaw(length);
            c.HasCube = true;
            break;
        }
        case kBodyPivotStates: {
            auto states = std::make_unique<TPivotStates>();
            ReadObject(s, *states, 0);
            c.PivotStates = std::move(states);
            break;
        }
        case kBodyCurrentState: {
            auto state = std::make_unique<TPivotState>();
            ReadObject(s, *state, 0);
            c.CurrentState = std::move(state);
            break;
        }
        case kBodyFunctionDefs:
            c.FunctionDefs = readNested<TFunctionDefs>(s);
            break;
        case kBodySubFunctionDefs:
            c.SubFunctionDefs = readNested<TSubFunctionDefs>(s);
            break;
        case kBodyUserData:
            c.UserData = ReadBinary(s);
            c.HasUserData = true;
            break;
        case kBodyLegacy:
            TCustomKorvane::SkipLegacyBlock(s);
            break;
        // These two tags share the default branch. Skipping the value leaves the stream at the
        // next tag, so sections unknown to this reader do not stop the load.
        case kBodySkipped1:
        case kBodySkipped2:
        default:
            SkipValue(s);
        }
        CheckEndOfStream(s);
    }
}

[[noreturn]] void raiseFileError(const QString& fileName, const QString& reason) {
    throw Exception(fileName + QStringLiteral(": ") + reason);
}

void saveGridState(const TGridInfo& grid, const TPivotStates* states, QIODevice& stream,
                   uint32_t content, bool saveFactTable, const QByteArray& userData, int method) {
    // Tested before the grid's activity, so content 0 raises nothing even on an inactive grid.
    // Content with only the member bits, such as 96 (32 + 64), passes and writes a body with just
    // the version and any host bytes.
    if (content == 0)
        return;
    if (!grid.Active())
        throw Exception(GetMessageText(kvecCantSaveInactiveGrid));
    TGridStateParts parts;
    if ((content & gscCube) && grid.Cube()) {
        parts.Cube = grid.Cube();
        parts.CubeFactTable = saveFactTable;
    }
    // Declared outside the condition because parts only borrows its address until WriteGridState
    // returns; the same holds for current below. A null list is thus saved as an empty one.
    const TPivotStates none;
    if (content & gscPivotStates)
        parts.PivotStates = states ? states : &none;
    std::unique_ptr<TPivotState> current;
    if (content & gscCurrentState) {
        // The grid's own capture, so that the cell grid's column widths come along.
        current = grid.CreateCurrentPivotState(MembersSaveModeOf(content));
        parts.CurrentState = current.get();
    }
    // Empty definitions are left out, so loading such a file keeps the definitions the target grid
    // already has.
    if ((content & gscFunctionDefs) && grid.FunctionDefs().Count() > 0)
        parts.FunctionDefs = &grid.FunctionDefs();
    if ((content & gscSubFunctionDefs) && grid.SubFunctionDefs().Count() > 0)
        parts.SubFunctionDefs = &grid.SubFunctionDefs();
    parts.UserData = userData;
    WriteGridState(stream, parts, method);
}

void saveGridStateToFile(const TGridInfo& grid, const TPivotStates* states, const QString& fileName,
                         uint32_t content, const QByteArray& userData, int method) {
    // This must precede opening the file: saveGridState would write nothing, and the commit would
    // then replace an existing file with an empty one.
    if (content == 0)
        return;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        raiseFileError(fileName, file.errorString());
    // On an exception the QSaveFile discards what was written and the old file stays.
    saveGridState(grid, states, file, content, true, userData, method);
    // QSaveFile remembers failed writes, so errors from earlier writes surface here too.
    if (!file.commit())
        raiseFileError(fileName, file.errorString());
}

} // namespace

// Content 36 (4 + 32) gives smSaveHiddenOnly, 68 (4 + 64) gives smSaveVisibleOnly and 100 (both
// bits) gives smSaveAll.
TMembersSaveMode MembersSaveModeOf(uint32_t content) {
    const bool hidden = content & gscSaveHiddenOnly;
    const bool visible = content & gscSaveVisibleOnly;
    if (hidden && !visible)
        return smSaveHiddenOnly;
    if (visible && !hidden)
        return smSaveVisibleOnly;
    return smSaveAll;
}

// The result points into this content, which must outlive it; only the version and the host bytes
// are held by value.
TGridStateParts TGridStateContent::Parts() const {
    TGridStateParts p;
    p.Version = HasVersion ? Version : 511;
    p.CubeObject = HasCube ? &CubeObject : nullptr;
    p.PivotStates = PivotStates.get();
    p.CurrentState = CurrentState.get();
    p.FunctionDefs = FunctionDefs.get();
    p.SubFunctionDefs = SubFunctionDefs.get();
    p.UserData = UserData;
    return p;
}

void WriteGridState(QIODevice& stream, const TGridStateParts& parts, int method) {
    // Checked before anything is written. The body is also serialised before the header goes out,
    // so an error while building it leaves the target stream untouched.
    if (method < 0 || method > kMaxCompressionMethod)
        throw EStreamError(GetMessageText(kvInvalidCompressionMethod));
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadWrite);
    TKvStream s(buffer);
    writeBody(s, parts);
    {
        TKvStream header(stream);
        // Method 3 becomes 0x300000, the bits ReadGridState shifts back down. The header's own
        // stream object ends with this block, before the compressor writes to the same device.
        uint32_t recorded = static_cast<uint32_t>(method) << 20;
        WriteHeader(header, recorded);
    }
    // The buffer stands at its end after writing, so it is rewound for the compressor to read it
    // from the start.
    buffer.seek(0);
    CompressStream(method, buffer, stream);
}

TGridStateContent ReadGridState(QIODevice& stream) {
    const int64_t flags = TCustomKorvane::CheckStreamFormat(stream);
    if (flags < 0)
        RaiseStreamFormatError();
    // Flags 0x3201FF shifted right by 20 give method 3. The mask lets through 0 to 15, hence the
    // range check that follows.
    const int method = static_cast<int>((flags >> 20) & 0xF);
    if (method > kMaxCompressionMethod)
        throw EStreamError(GetMessageText(kvInvalidCompressionMethod));
    // Only streams flagged as having a header have one to step over. The seek adds the full header
    // size, so it relies on the format check leaving the position at the header's start.
    if ((flags & kStreamHeaderFlag) && !stream.seek(stream.pos() + kStreamHeaderSize))
        RaiseStreamFormatError();
    QByteArray body;
    {
        QBuffer out(&body);
        out.open(QIODevice::WriteOnly);
        DecompressStream(method, stream, out);
    }
    return parseBody(body);
}

// The result has the form TGridStateParts::CubeObject expects.
QByteArray CubeObjectBytes(const TCustomKorvane& cube, bool saveFactTable) {
    QByteArray object;
    QBuffer out(&object);
    out.open(QIODevice::WriteOnly);
    TKvStream s(out);
    cube.SaveCubeObject(s, saveFactTable);
    return object;
}

void LoadCubeObject(TCustomKorvane& cube, const QByteArray& object, const int32_t* version) {
    QBuffer in;
    in.setData(object);
    in.open(QIODevice::ReadOnly);
    TKvStream s(in);
    // The block sits one level down in its file, and nesting is counted from the file's body.
    TKvStream::TDepthScope depth(s);
    cube.LoadCubeObject(s, version);
}

void SaveGridStateToStream(const TGridInfo& grid, const TPivotStates* states, QIODevice& stream,
                           uint32_t content, bool saveFactTable, const QByteArray& userData) {
    // The method is recorded in the header, so compressed and uncompressed files load through the
    // same functions.
    saveGridState(grid, states, stream, content, saveFactTable, userData, 3);
}

void SaveGridStateToFile(const TGridInfo& grid, const TPivotStates* states, const QString& fileName,
                         uint32_t content, const QByteArray& userData) {
    saveGridStateToFile(grid, states, fileName, content, userData, 3);
}

void SaveGridStateUncompressed(const TGridInfo& grid, const TPivotStates* states, QIODevice& stream,
                               uint32_t content, bool saveFactTable, const QByteArray& userData) {
    saveGridState(grid, states, stream, content, saveFactTable, userData, 0);
}

void SaveGridStateUncompressedToFile(const TGridInfo& grid, const TPivotStates* states,
                                     const QString& fileName, uint32_t content,
                                     const QByteArray& userData) {
    saveGridStateToFile(grid, states, fileName, content, userData, 0);
}

void LoadGridStateFromStream(TGridInfo& grid, TPivotStates& states, QIODevice& stream,
                             QByteArray* userData, TMembersRestoreMode mode) {
    TGridStateContent c = ReadGridState(stream);
    const bool wantsGrid = c.PivotStates || c.CurrentState;
    // A file with a cube may go to an inactive grid, because the cube is loaded before the view
    // needs it. Definitions alone pass both tests.
    if ((c.HasCube && !grid.Cube()) || (wantsGrid && !c.HasCube && !grid.Active()))
        throw Exception(GetMessageText(kvCantRestoreInactiveGrid));
    if (c.HasCube)
        LoadCubeObject(*grid.Cube(), c.CubeObject, c.HasVersion ? &c.Version : nullptr);
    // The view can still be refused (a layout beyond the limits of this cube): what was
    // replaced before it is put back then, so the grid stays as it was.
    TPivotStates previousStates;
    // Copied after the cube load, so an undo returns to the definitions as they stood with the new
    // cube in place.
    const TFunctionDefs previousFunctions = grid.FunctionDefs();
    const TSubFunctionDefs previousSubFunctions = grid.SubFunctionDefs();
    if (c.PivotStates) {
        // The caller's list is moved aside before it is overwritten, which is what the undo below
        // puts back.
        previousStates.Replace(std::move(states));
        states.Replace(std::move(*c.PivotStates));
    }
    if (c.FunctionDefs) {
        grid.FunctionDefs() = *c.FunctionDefs;
        // Formulas name functions by their display names.
        grid.SummarySettings().InvalidateFormulas();
    }
    if (c.SubFunctionDefs)
        grid.SubFunctionDefs() = *c.SubFunctionDefs;
    // A file with only a cube or only pivot states skips this block, so no change is announced
    // from here.
    if (c.CurrentState || c.FunctionDefs || c.SubFunctionDefs) {
        try {
            // Restoring a view rebuilds everything; definitions alone rename the column
            // headers and may offer other sub-functions as columns, so they take a change
            // of their own (which also tells the listeners).
            if (c.CurrentState)
                grid.RestorePivotState(c.CurrentState.get(), mode);
            else
                TChangeScope::Announce(grid, geAggregateChanged);
        } catch (...) {
            // Only c.PivotStates' contents were moved out, not the pointer, so it still tells
            // whether the list was replaced.
            if (c.PivotStates)
                states.Replace(std::move(previousStates));
            if (c.FunctionDefs) {
                grid.FunctionDefs() = previousFunctions;
                // Invalidated a second time, since formulas may have been resolved against the new
                // names in the meantime.
                grid.SummarySettings().InvalidateFormulas();
            }
            if (c.SubFunctionDefs)
                grid.SubFunctionDefs() = previousSubFunctions;
            throw;
        }
    }
    // Reached only when everything was applied; after an exception the caller's bytes are
    // unchanged.
    if (userData)
        *userData = c.UserData;
}

void LoadGridStateFromFile(TGridInfo& grid, TPivotStates& states, const QString& fileName,
                           QByteArray* userData, TMembersRestoreMode mode) {
    QFile file(fileName);
    // Only a failure to open names the file; errors in the contents arrive as
    // LoadGridStateFromStream raises them.
    if (!file.open(QIODevice::ReadOnly))
        raiseFileError(fileName, file.errorString());
    LoadGridStateFromStream(grid, states, file, userData, mode);
}

} // namespace kv
