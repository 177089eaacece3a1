// The application facade: creates the main window through the native module, holds the one
// stage and the root movie clip, and forwards the program-wide native operations.
#pragma once

#include "velum/display/MovieClip.h"
#include "velum/native/Primitive.h"
#include "kiln/Function.h"
#include "kiln/Object.h"
#include "velum/stage/ManagedStage.h"
#include "velum/stage/Stage.h"

#include <string>

namespace velum {

namespace display {
class BitmapData;
} // namespace display

class Lib {
public:
    static constexpr int FULLSCREEN = 1;
    static constexpr int BORDERLESS = 2;
    static constexpr int RESIZABLE = 4;
    static constexpr int HARDWARE = 8;
    static constexpr int VSYNC = 16;
    static constexpr int HW_AA = 32;
    static constexpr int HW_AA_HIRES = 96;
    static constexpr int ALLOW_SHADERS = 128;
    // Desktop window flags beyond those: a window kept above the others, and one created
    // without being shown.
    static constexpr int ALWAYS_ON_TOP = 256;
    static constexpr int HIDDEN = 512;

    static inline std::string company;
    static inline std::string file;
    static inline std::string packageName;
    static inline std::string version;
    static inline int initWidth = 0;
    static inline int initHeight = 0;

    // Creates the main window and runs the native main loop; returns when the loop ends.
    // Optional arguments take their defaults when null (frame rate 60, white, flags 15,
    // title "Velum", no icon).
    static void create(kiln::Function onLoaded, int width, int height, const kiln::Dynamic& frameRate = {},
                       const kiln::Dynamic& color = {}, const kiln::Dynamic& flags = {}, const kiln::Dynamic& title = {},
                       display::BitmapData* icon = nullptr);
    static void setPackage(const std::string& company, const std::string& file, const std::string& packageName,
                           const std::string& version);
    static void close();
    static void forceClose();
    static void pause();
    static void resume();
    // Asks the native module to open the request's URL; the target is ignored.
    static void getURL(const kiln::Dynamic& request, const kiln::Dynamic& target = {});
    static void setIcon(const std::string& path);
    // Calls the callback at once, on the calling thread.
    static void postUICallback(const kiln::Function& callback);

    // The root movie clip, created on first read (and added to the stage when there is one).
    static kiln::Ref<display::MovieClip> current() { return velGetCurrent(); }
    // The one stage; raises "Error : stage can't be accessed until init is called" before it
    // exists.
    static kiln::Ref<display::Stage> stage() { return velGetStage(); }
    // A stage for a host that pumps events itself; no main frame is created.
    static kiln::Ref<display::ManagedStage> createManagedStage(int width, int height, int flags = 0);
    // Runs the stage's quit handler, when it has one.
    static void exit();
    // Milliseconds on the timer clock, truncated.
    static int getTimer();

    // ---- framework internals: the main frame's start-up, and the stage and root clip it holds.
    // @cond INTERNAL
    static inline kiln::Dynamic velMainFrame;
    static inline bool sIsInit = false;

    // The frame rate and background colour given to `create`, applied once the frame exists.
    static inline double velFrameRate = 60.0;
    static inline int velColor = 0xFFFFFF;
    // The frame-created callback given to vel_create_main_frame: wraps the frame's stage, applies
    // the frame rate and colour given to `create`, makes quitting close the main loop, puts the
    // root movie clip on the stage and calls the start callback.
    static void velOnFrameCreated(const kiln::Dynamic& frameHandle);

    static kiln::Ref<display::MovieClip> velGetCurrent();
    static kiln::Ref<display::Stage> velGetStage();
    static void velSetCurrentStage(const kiln::Ref<display::Stage>& stage);
    static void velStaticInit();

    static inline Primitive vel_set_package;
    static inline Primitive vel_get_frame_stage;
    static inline Primitive vel_get_url;
    static inline Primitive vel_pause_animation;
    static inline Primitive vel_resume_animation;

    static inline kiln::Ref<display::Stage> velStage;
    static inline kiln::Ref<display::MovieClip> velCurrent;
    // @endcond

private:
    static inline kiln::Function s_onLoaded;
};

} // namespace velum
