// The hostile corpus: every file a test generates, what it holds, and how a read of it must end.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "hostile_png.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/io_params.h"

namespace hostile {

enum class TOutcome {
    Fails,     // abort flag true, load result false
    Succeeds,  // abort flag false, load result true (also damage the decoder tolerates)
};

// What a read left behind, for the checks of a case.
struct TReadResult {
    TIVBitmap* bitmap = nullptr;
    TIOParams* params = nullptr;
};

struct THostileCase {
    THostileCase(std::string name_, std::function<Bytes()> make_, TOutcome outcome_, bool native_ = false,
                 bool overLimit_ = false, std::function<void(const TReadResult&)> check_ = {}, std::string guard_ = {})
        : name(std::move(name_)), make(std::move(make_)), outcome(outcome_), nativePixelFormat(native_),
          overLimit(overLimit_), check(std::move(check_)), guard(std::move(guard_)) {}

    std::string name;             // what the file holds
    std::function<Bytes()> make;  // built only when the case runs
    TOutcome outcome = TOutcome::Fails;
    bool nativePixelFormat = false;
    // Over the picture limits: the bitmap keeps its previous size and nothing picture-sized is allocated.
    bool overLimit = false;
    // Checks on the bitmap and record beyond the outcome; empty for none.
    std::function<void(const TReadResult&)> check;
    // Part of the reason the reader's guard writes to the diagnostic log; empty when the decoder
    // itself (libpng) ends the read, or the read succeeds.
    std::string guard;
};

// What the data-bound guard says about a file too small for the picture it declares.
inline const std::string kDataCannotFill = "cannot hold the image data";

const std::vector<THostileCase>& HostileCorpus();
// Test parameters print as their names.
void PrintTo(const THostileCase& c, std::ostream* os);

// The sound file the damaged ones are made from (8-bit palette picture, ancillary chunks, two IDATs).
Bytes BasePicture();
// A huge declared size with two rows of data behind it (RGB or single-channel).
Bytes HugeDeclared(uint32_t width, uint32_t height, int depth, int colorType);
constexpr uint32_t kBaseWidth = 16;
constexpr uint32_t kBaseHeight = 8;

}  // namespace hostile
