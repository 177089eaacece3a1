/*
 * A sprite class whose frame counters stay zero and whose goto operations ignore their arguments.
 */
#include "velum/display/MovieClip.h"

namespace velum::display {

MovieClip::MovieClip()
    : Sprite("MovieClip")
{
}

void MovieClip::gotoAndStop(const kiln::Dynamic&, const std::string&) { }

void MovieClip::gotoAndPlay(const kiln::Dynamic&, const std::string&) { }

} // namespace velum::display
