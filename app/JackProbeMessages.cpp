#include "app/JackProbeMessages.h"

#include <dlfcn.h>

namespace
{
    using MessageHandler = void (*) (const char*);
    using SetHandler = void (*) (MessageHandler);

    // The library's messages while it probes carry nothing a user acts on.
    void ignoreMessage (const char*) {}

    void setHandler (void* library, const char* setterName)
    {
        if (auto* setter = reinterpret_cast<SetHandler> (dlsym (library, setterName)))
            setter (ignoreMessage);
    }
}

bool JackProbeMessages::quieten()
{
    // The names the framework loads it by. The handle is kept: the handlers must stay loaded.
    void* library = dlopen ("libjack.so.0", RTLD_LAZY);

    if (library == nullptr)
        library = dlopen ("libjack.so", RTLD_LAZY);

    if (library == nullptr)
        return false;

    setHandler (library, "jack_set_error_function");
    setHandler (library, "jack_set_info_function");
    return true;
}
