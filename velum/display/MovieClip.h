// A sprite with frame counters. There is no timeline: the counters stay at zero and the
// playback operations accept their arguments and do nothing.
#pragma once

#include "velum/display/Sprite.h"

namespace velum::display {

class MovieClip : public Sprite {
public:
    // Named "MovieClip <id>", as is every subclass.
    MovieClip();
    [[nodiscard]] std::string className() const override { return "velum.display.MovieClip"; }

    virtual void stop() { }
    virtual void play() { }
    // `frame` is a number or a label.
    virtual void gotoAndStop(const kiln::Dynamic& frame, const std::string& scene = {});
    virtual void gotoAndPlay(const kiln::Dynamic& frame, const std::string& scene = {});
    // "MovieClip" for this class and every subclass.
    [[nodiscard]] std::string velGetType() const override { return "MovieClip"; }

    [[nodiscard]] int currentFrame() const { return velGetCurrentFrame(); }
    [[nodiscard]] int totalFrames() const { return velGetTotalFrames(); }
    // Always equal to totalFrames.
    [[nodiscard]] int framesLoaded() const { return velGetTotalFrames(); }

    bool enabled = false;

protected:
    // What the public properties above read, as overridable steps for subclasses.
    [[nodiscard]] virtual int velGetTotalFrames() const { return mTotalFrames; }
    [[nodiscard]] virtual int velGetCurrentFrame() const { return mCurrentFrame; }

    int mCurrentFrame = 0;
    int mTotalFrames = 0;
};

} // namespace velum::display
