// The picture's zlib stream, inflated as it arrives. Large pictures go through ISA-L: the two
// header bytes are checked here as zlib checks them (so a bad header fails as it does under
// libpng), ISA-L inflates the deflate data and verifies the Adler-32 trailer. Its state (about
// 85 KiB) is allocated on the first call, so a decoder that never reaches the pixels never pays
// for it. The smallest pictures (up to 1 KiB of filtered data) go through zlib, which accepts and
// refuses exactly what it does under libpng: there ISA-L's setup (the state and its large
// decoding tables per block) costs about what it saves.
//
// Either inflates in large steps into a stage of its own (the whole picture's filtered data when
// that is small, else up to 256 KiB) and hands the caller's rows out of it: one call per row made
// zlib leave its fast loop at every row end and copy each row into its window, and ISA-L keep
// its history for the next call's buffer. Only input already given is inflated ahead, so new
// image data is asked for at the row where a row-by-row inflater would ask for it; the end of the
// stream and damage found ahead are reported once the bytes before them have been handed out,
// at the row where a row-by-row inflater would have met them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct inflate_state;

namespace fastpng {

class TIdatInflater {
public:
    enum class TStatus { Ok, Ended, Failed };

    // smallStream: the picture's filtered data is small enough that zlib is the quicker choice;
    // expectedBytes: about how many bytes the stream inflates to (the stage is no larger).
    explicit TIdatInflater(bool smallStream = false, size_t expectedBytes = kMostStagedBytes);
    ~TIdatInflater();
    TIdatInflater(const TIdatInflater&) = delete;
    TIdatInflater& operator=(const TIdatInflater&) = delete;

    // Inflates from input into output, advancing both; Ended once the stream and its checksum are
    // complete (later calls produce nothing and stay Ended), Failed on damaged data (Message()).
    TStatus Inflate(const uint8_t*& input, size_t& inputBytes, uint8_t*& output, size_t& outputBytes);
    const char* Message() const { return FMessage; }
    // Bytes the inflater holds, for the decoder's memory budget.
    static size_t StateBytes();
    static constexpr size_t kMostStagedBytes = 256 * 1024;

private:
    TStatus InflateDirect(const uint8_t*& input, size_t& inputBytes, uint8_t*& output, size_t& outputBytes);
    void FillStage(const uint8_t*& input, size_t& inputBytes);
    TStatus ReadHeader(const uint8_t*& input, size_t& inputBytes);
    bool EnsureState();
    TStatus InflateWithZlib(const uint8_t*& input, size_t& inputBytes, uint8_t*& output, size_t& outputBytes);

    struct TStateRelease {
        void operator()(inflate_state* state) const noexcept;
    };
    std::unique_ptr<inflate_state, TStateRelease> FState;
    struct TZlib;
    struct TZlibRelease {
        void operator()(TZlib* zlib) const noexcept;
    };
    std::unique_ptr<TZlib, TZlibRelease> FZlib;
    bool FSmall = false;
    std::unique_ptr<uint8_t[]> FStage;
    size_t FStageCapacity = 0;
    size_t FStageAt = 0, FStageEnd = 0;  // the inflated bytes not yet handed out
    TStatus FStageStatus = TStatus::Ok;  // what the last fill ended with
    uint8_t FHeader[2] = {};
    int FHeaderBytes = 0;
    int FDictionaryIdBytes = 0;
    bool FHeaderDone = false;
    bool FEnded = false;
    bool FFailed = false;
    const char* FMessage = "";
};

}  // namespace fastpng
