// A form's size rule across screen resolutions, the same at start and whenever the window moves
// to a monitor of another density: the font height scales with the resolution, and when the
// font's text height changes, the client size scales by the new text height over the old one.
// Every resolution is worked out from the stored layout (or the size the user last gave the
// window), never from the previous resolution, so any round trip ends where it began.
#pragma once

#include <cstdint>

#include "platform/os/window/window.h"

class TFormScale {
public:
    // The stored layout: the resolution it was designed at, its font height, the text height of
    // that font and its client size. A resolution or text height of 0 means "never scale".
    void SetDesign(int32_t pixelsPerInch, int32_t fontHeight, int32_t textHeight, os::ClientSize client);
    bool HasDesign() const { return FHasDesign; }

    int32_t FontHeightAt(int32_t pixelsPerInch) const;
    int32_t TextHeightAt(int32_t pixelsPerInch) const;
    os::ClientSize ClientSizeAt(int32_t pixelsPerInch) const;

    // The client area was given another size than the rule's (by the user, say) while the form's
    // text height was textHeight: sizes at other resolutions scale from this one.
    void ClientSized(os::ClientSize client, int32_t textHeight);

private:
    bool Scales() const { return FDesignPixelsPerInch > 0 && FDesignTextHeight > 0; }

    bool FHasDesign = false;
    int32_t FDesignPixelsPerInch = 0;
    int32_t FDesignFontHeight = 0;
    int32_t FDesignTextHeight = 0;
    os::ClientSize FReference;
    int32_t FReferenceTextHeight = 0;
};
