/*
 * Two presenters share one interface: BeginFrame hands out 32-bit pixel memory to paint, and
 * Present shows it. Each presenter's EndDirectAccess releases a lock left by a frame that was
 * never presented, so BeginFrame may be called again at any time. The surface presenter paints
 * straight into an XRGB-like window surface, or else into a shadow buffer that is converted when
 * presenting. The renderer presenter creates its renderer on the first frame and streams into a
 * texture kept at the renderer's output size.
 */
#include "sdl_frame_presenter.h"

#include <vector>

namespace os {

namespace {

// Rejects empty sizes and sizes beyond kMaxClientDimension, which keeps width times height bounded
// for the shadow buffer.
bool UsableSize(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= kMaxClientDimension && height <= kMaxClientDimension;
}

class SurfacePresenter final : public SdlFramePresenter {
public:
    explicit SurfacePresenter(SDL_Window* window) : FWindow(window) {}
    // Releases a surface lock left by a frame that was never presented.
    ~SurfacePresenter() override { EndDirectAccess(); }
    SurfacePresenter(const SurfacePresenter&) = delete;
    SurfacePresenter& operator=(const SurfacePresenter&) = delete;

    Frame BeginFrame() override {
        EndDirectAccess();
        FSurface = SDL_GetWindowSurface(FWindow);
        if (!FSurface || !UsableSize(FSurface->w, FSurface->h)) return {};
        const uint32_t format = FSurface->format->format;
        // The usual X11 visual is 24-bit TrueColor, which SDL hands over as XRGB8888: paint in place.
        if ((format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) && FSurface->pitch % 4 == 0) {
            if (SDL_MUSTLOCK(FSurface) && SDL_LockSurface(FSurface) != 0) return {};
            // Records whether a lock was actually taken, so EndDirectAccess unlocks only what was
            // locked.
            FLocked = SDL_MUSTLOCK(FSurface);
            // The stride is given in pixels: a pitch of 4000 bytes becomes 1000.
            return Frame{static_cast<uint32_t*>(FSurface->pixels), FSurface->w, FSurface->h, FSurface->pitch / 4};
        }
        // Any other visual: paint into a shadow frame and convert when presenting.
        FShadow.assign(static_cast<size_t>(FSurface->w) * static_cast<size_t>(FSurface->h), 0);
        FShadowWidth = FSurface->w;
        FShadowHeight = FSurface->h;
        return Frame{FShadow.data(), FShadowWidth, FShadowHeight, FShadowWidth};
    }

    bool Present() override {
        // Fails if no surface was obtained, either because BeginFrame never ran or because its
        // fetch failed.
        if (!FSurface) return false;
        EndDirectAccess();
        if (!FShadow.empty()) {
            if (SDL_MUSTLOCK(FSurface) && SDL_LockSurface(FSurface) != 0) return false;
            // The shadow's pitch is width * 4 bytes, and SDL converts it to whatever format the
            // surface has.
            const int rc = SDL_ConvertPixels(FShadowWidth, FShadowHeight, SDL_PIXELFORMAT_RGB888, FShadow.data(),
                                             FShadowWidth * 4, FSurface->format->format, FSurface->pixels,
                                             FSurface->pitch);
            if (SDL_MUSTLOCK(FSurface)) SDL_UnlockSurface(FSurface);
            FShadow.clear();
            if (rc != 0) return false;
        }
        return SDL_UpdateWindowSurface(FWindow) == 0;
    }

private:
    void EndDirectAccess() {
        if (FLocked && FSurface) SDL_UnlockSurface(FSurface);
        FLocked = false;
    }

    SDL_Window* FWindow;
    SDL_Surface* FSurface = nullptr;  // owned by SDL; renewed after every size change
    bool FLocked = false;
    std::vector<uint32_t> FShadow;
    int32_t FShadowWidth = 0;
    int32_t FShadowHeight = 0;
};

class RendererPresenter final : public SdlFramePresenter {
public:
    explicit RendererPresenter(SDL_Window* window) : FWindow(window) {}
    // The texture is destroyed first, while the renderer that owns it still exists.
    ~RendererPresenter() override {
        if (FTexture) SDL_DestroyTexture(FTexture);
        if (FRenderer) SDL_DestroyRenderer(FRenderer);
    }
    RendererPresenter(const RendererPresenter&) = delete;
    RendererPresenter& operator=(const RendererPresenter&) = delete;

    Frame BeginFrame() override {
        EndDirectAccess();
        // Made with the first frame: the renderer loads the GL driver, which a window that is
        // never shown does not need.
        if (!FRenderer) FRenderer = SDL_CreateRenderer(FWindow, -1, 0);
        if (!FRenderer) return {};
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(FRenderer, &w, &h) != 0 || !UsableSize(w, h)) return {};
        // The texture is remade only when the output size changes, for example on a resize from
        // 800x600 to 1024x768.
        if (!FTexture || w != FTextureWidth || h != FTextureHeight) {
            if (FTexture) SDL_DestroyTexture(FTexture);
            // XRGB8888 is the frame's own 0x00RRGGBB.
            FTexture = SDL_CreateTexture(FRenderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
            // The sizes are zeroed on failure, so the next frame retries creating the texture.
            FTextureWidth = FTexture ? w : 0;
            FTextureHeight = FTexture ? h : 0;
            if (!FTexture) return {};
        }
        void* pixels = nullptr;
        int pitch = 0;
        // The Frame's stride has to be a whole number of pixels.
        if (SDL_LockTexture(FTexture, nullptr, &pixels, &pitch) != 0 || pitch % 4 != 0) return {};
        FLocked = true;
        return Frame{static_cast<uint32_t*>(pixels), w, h, pitch / 4};
    }

    bool Present() override {
        // Without a locked frame from BeginFrame there is nothing new to show.
        if (!FLocked) return false;
        EndDirectAccess();
        // Texture and output have the same size: copied pixel for pixel, nothing is scaled.
        if (SDL_RenderCopy(FRenderer, FTexture, nullptr, nullptr) != 0) return false;
        SDL_RenderPresent(FRenderer);
        return true;
    }

private:
    void EndDirectAccess() {
        // Unlocking a streaming texture uploads the pixels written since it was locked, so this
        // must happen before SDL_RenderCopy.
        if (FLocked) SDL_UnlockTexture(FTexture);
        FLocked = false;
    }

    SDL_Window* FWindow;
    SDL_Renderer* FRenderer = nullptr;
    SDL_Texture* FTexture = nullptr;
    int32_t FTextureWidth = 0;
    int32_t FTextureHeight = 0;
    bool FLocked = false;
};

}  // namespace

std::unique_ptr<SdlFramePresenter> MakeSurfacePresenter(SDL_Window* window) {
    return std::make_unique<SurfacePresenter>(window);
}

std::unique_ptr<SdlFramePresenter> MakeRendererPresenter(SDL_Window* window) {
    return std::make_unique<RendererPresenter>(window);
}

}  // namespace os
