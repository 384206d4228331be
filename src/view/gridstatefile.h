#pragma once
// The grid-state file: a grid's named pivot states, its current view, its function and
// sub-function definitions and optionally the cube itself, with the host's own bytes.
//
// The header and the body are a cube file's (engine/cubefileformat.h; the tags of the cube
// file's body, 4608 to 4640 and 4863, keep their meaning) with sections of its own:
//   header   "KVL " | flags = 511 + 0x20000 + method * 0x100000 | 0
//   body     compressed with the header's method (SaveToStream: zlib; the uncompressed forms: 0)
//     4608                     begin
//     4638  integer            the writer's version (511)
//     4613  nested object      the cube object (TCustomKorvane::SaveCubeObject: dimensions,
//                              summaries and, when saved, the fact table) content bit 1
//     4618  nested object      the pivot-state list (TPivotStates)        content bit 2
//     4623  nested object      the current view (TPivotState)             content bit 4
//     4633  nested object      the function definitions                   content bit 8
//     4634  nested object      the sub-function definitions               content bit 16
//     4628  binary             the host's bytes (when there are any)
//     4863                     end
//   Readers skip 4639 and 4641 as values and 4640 (a raw section of older writers) by its own
//   lengths, and any other unknown tag. Headerless streams of older writers are read as cube
//   files are.
// Content bits 32 and 64 choose how the current view saves its members (MembersSaveModeOf).
//
// Reading takes the whole stream into new objects first; only a body that reads completely is
// applied, so a damaged file changes nothing. Errors: EStreamError kvInvalidStreamFormat (bad
// header, truncated or oversized data), kvInvalidCompressionMethod (method above 3),
// kvInvalidTagError / kvInvalidPropertyError (malformed values); ECubeError kvStreamVersionError
// for a cube object of an unsupported version.

#include "engine/functiondefs.h"
#include "foundation/enumerations.h"
#include "view/pivotstates.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>

namespace kv {

class TCustomKorvane;
class TGridInfo;

// Content bits of a grid-state file.
enum TGridStreamContent : uint32_t {
    gscCube = 1,
    gscPivotStates = 2,
    gscCurrentState = 4,
    gscFunctionDefs = 8,
    gscSubFunctionDefs = 16,
    gscSaveHiddenOnly = 32,
    gscSaveVisibleOnly = 64
};

// 32 without 64: smSaveHiddenOnly; 64 without 32: smSaveVisibleOnly; else smSaveAll.
TMembersSaveMode MembersSaveModeOf(uint32_t streamContent);

// What a body is written from. Null parts (and empty host bytes) are left out. Not owning.
struct TGridStateParts {
    int32_t Version = 511;
    // The cube block: the object of Cube as it writes it (SaveCubeObject, with its fact table
    // when CubeFactTable), else the bytes of a cube object read before, from its begin tag to
    // its end tag.
    const TCustomKorvane* Cube = nullptr;
    bool CubeFactTable = true;
    const QByteArray* CubeObject = nullptr;
    const TPivotStates* PivotStates = nullptr;
    const TPivotState* CurrentState = nullptr;
    const TFunctionDefs* FunctionDefs = nullptr;
    const TSubFunctionDefs* SubFunctionDefs = nullptr;
    QByteArray UserData;
};

// A body read into new objects. Null / false for what the file does not hold.
struct TGridStateContent {
    bool HasVersion = false;
    int32_t Version = 0;
    bool HasCube = false;
    QByteArray CubeObject;
    std::unique_ptr<TPivotStates> PivotStates;
    std::unique_ptr<TPivotState> CurrentState;
    std::unique_ptr<TFunctionDefs> FunctionDefs;
    std::unique_ptr<TSubFunctionDefs> SubFunctionDefs;
    bool HasUserData = false;
    QByteArray UserData;

    // The parts, for writing this content again.
    TGridStateParts Parts() const;
};

// Header and body, compressed with Method (0..3; any other raises kvInvalidCompressionMethod).
void WriteGridState(QIODevice& stream, const TGridStateParts& parts, int method);
// Reads a whole grid-state stream (from its position to its end).
TGridStateContent ReadGridState(QIODevice& stream);

// The bytes of Cube's cube object (TCustomKorvane::SaveCubeObject), without its fact table
// unless SaveFactTable. ECubeError kvCantSaveInactiveCube when the cube is inactive.
QByteArray CubeObjectBytes(const TCustomKorvane& cube, bool saveFactTable);
// Loads the bytes of a cube object into Cube (TCustomKorvane::LoadCubeObject: complete into
// new objects first, then the close and open events and code 3 to the linked grids). Version,
// when given, is the grid-state file's version, checked as a cube file's own.
void LoadCubeObject(TCustomKorvane& cube, const QByteArray& cubeObject, const int32_t* version);

// ---- Saving and loading a grid ----
// The pivot-state list is the caller's (States) until the grid keeps its own. Content 0
// writes nothing (the file forms create no file). An inactive grid raises Exception
// kvecCantSaveInactiveGrid. Files are written through QSaveFile: a failed save leaves the
// old file whole; file-system errors raise Exception naming the file.

void SaveGridStateToStream(const TGridInfo& grid, const TPivotStates* states, QIODevice& stream,
                           uint32_t streamContent, bool saveFactTable,
                           const QByteArray& userData = {});
// Saves the fact table with the cube.
void SaveGridStateToFile(const TGridInfo& grid, const TPivotStates* states, const QString& fileName,
                         uint32_t streamContent, const QByteArray& userData = {});
void SaveGridStateUncompressed(const TGridInfo& grid, const TPivotStates* states, QIODevice& stream,
                               uint32_t streamContent, bool saveFactTable,
                               const QByteArray& userData = {});
void SaveGridStateUncompressedToFile(const TGridInfo& grid, const TPivotStates* states,
                                     const QString& fileName, uint32_t streamContent,
                                     const QByteArray& userData = {});

// Reads the whole stream first (a damaged one raises and changes nothing), then applies it:
// the cube object (into the grid's cube), the pivot-state list (replaces States), the
// function and sub-function definitions, and last the current view, restored with Mode.
// Definitions without a view end a change of their own with geAggregateChanged, so that the
// column headers take the new names and the listeners hear of it.
// States or a view without a cube object need an active grid, else Exception
// kvCantRestoreInactiveGrid before anything changes; so does a cube object when the grid
// has no cube. A current view refused by the limits (ECubeError) puts back the state list and
// the definitions it replaced; a cube object read from the file stays loaded. UserData, when
// given, receives the host's bytes (empty when there are none).
void LoadGridStateFromStream(TGridInfo& grid, TPivotStates& states, QIODevice& stream,
                             QByteArray* userData, TMembersRestoreMode mode);
void LoadGridStateFromFile(TGridInfo& grid, TPivotStates& states, const QString& fileName,
                           QByteArray* userData, TMembersRestoreMode mode);

} // namespace kv
