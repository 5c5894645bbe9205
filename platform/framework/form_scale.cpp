/*
 * Implements the scaling rule, always starting from the recorded design or the last user-set
 * reference size and never from the previous resolution.
 */
#include "platform/framework/form_scale.h"

#include "platform/framework/forms.h"

void TFormScale::SetDesign(int32_t pixelsPerInch, int32_t fontHeight, int32_t textHeight, os::ClientSize client) {
    FHasDesign = true;
    FDesignPixelsPerInch = pixelsPerInch;
    FDesignFontHeight = fontHeight;
    FDesignTextHeight = textHeight;
    FReference = client;
    FReferenceTextHeight = textHeight;
}

int32_t TFormScale::FontHeightAt(int32_t pixelsPerInch) const {
    if (!Scales() || pixelsPerInch <= 0) return FDesignFontHeight;
    return MulDiv(FDesignFontHeight, pixelsPerInch, FDesignPixelsPerInch);
}

int32_t TFormScale::TextHeightAt(int32_t pixelsPerInch) const {
    // At the design resolution the stored text height holds, whatever the font model says of it.
    if (!Scales() || pixelsPerInch <= 0 || pixelsPerInch == FDesignPixelsPerInch) return FDesignTextHeight;
    const int32_t textHeight = FontTextHeight(FontHeightAt(pixelsPerInch));
    return textHeight > 0 ? textHeight : FDesignTextHeight;
}

os::ClientSize TFormScale::ClientSizeAt(int32_t pixelsPerInch) const {
    const int32_t textHeight = TextHeightAt(pixelsPerInch);
    if (!Scales() || FReferenceTextHeight <= 0 || textHeight == FReferenceTextHeight) return FReference;
    // With a reference of 400x300 at text height 13, a new text height of 20 gives 615x462 through
    // MulDiv rounding.
    return {MulDiv(FReference.Width, textHeight, FReferenceTextHeight),
            MulDiv(FReference.Height, textHeight, FReferenceTextHeight)};
}

void TFormScale::ClientSized(os::ClientSize client, int32_t textHeight) {
    // A text height of 0 or less leaves the current reference unchanged.
    if (textHeight <= 0) return;
    FReference = client;
    FReferenceTextHeight = textHeight;
}
