#include "ui/editor/IntroSplash.h"

IntroSplash::IntroSplash()
{
    setInterceptsMouseClicks (true, false);
}

IntroSplash::~IntroSplash() = default;
