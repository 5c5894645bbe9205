// What libpng may hold while it reads one picture. Shared by the built-in back end and by our
// plug-in library (which includes nothing of the imaging layer), so both decode under the same bounds.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pnglimits {

// Widest and tallest header libpng accepts: its own compiled defaults, pinned here so that a
// libpng built with other defaults does not change which real files open.
constexpr png_uint_32 kMaxWidth = 1'000'000;
constexpr png_uint_32 kMaxHeight = 1'000'000;
// Largest single chunk libpng buffers, and what one compressed text or profile may inflate to
// (libpng's default too). Text and profiles of real files stay far below 8 MB; a zTXt that would
// inflate further is dropped with a warning instead of growing without end.
constexpr png_alloc_size_t kChunkMallocMax = 8'000'000;
// Ancillary chunks (texts, suggested palettes, unknown chunks) libpng keeps per picture; the
// rest are dropped with a warning. libpng's default as well.
constexpr png_uint_32 kChunkCacheMax = 1000;
// Everything libpng allocates for one decoder together. The two limits above still allow a
// thousand texts of 8 MB each (8 GB from an 8 MB file of compressed zeros); this budget closes
// that. It covers the widest row buffers libpng keeps (2 x 8 MB at 1,000,000 16-bit RGBA pixels)
// and far more text than any real picture carries. An allocation past it fails inside libpng as
// "Out of Memory" (a failed read), or as a dropped ancillary chunk where libpng allows that.
constexpr size_t kMemoryBudget = size_t{128} << 20;

// Bytes handed out so far for one decoder; lives as long as the libpng read structure.
struct TMemoryBudget {
    size_t Used = 0;
    size_t Limit = kMemoryBudget;
};

namespace detail {
// Each block carries its size in front, aligned for any type, so the free hook can give it back.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);
}  // namespace detail

inline png_voidp BudgetMalloc(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<TMemoryBudget*>(png_get_mem_ptr(png));
    if (budget == nullptr || size > budget->Limit - budget->Used || size > SIZE_MAX - detail::kHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + detail::kHeader));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    budget->Used += size;
    return block + detail::kHeader;
}

inline void BudgetFree(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - detail::kHeader;
    auto* budget = static_cast<TMemoryBudget*>(png_get_mem_ptr(png));
    if (budget != nullptr) budget->Used -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

// png_create_read_struct with every allocation counted against the budget.
inline png_structp CreateBudgetedReadStruct(TMemoryBudget& budget, png_voidp errorPtr, png_error_ptr errorFn,
                                            png_error_ptr warningFn) {
    return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, errorPtr, errorFn, warningFn, &budget, BudgetMalloc,
                                    BudgetFree);
}

// The size and chunk limits above; call right after the read structure is created.
inline void ApplyUserLimits(png_structp png) {
    png_set_user_limits(png, kMaxWidth, kMaxHeight);
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    png_set_chunk_cache_max(png, kChunkCacheMax);
}

}  // namespace pnglimits
