// A console program of its own for the host options: brings video up and presents a red
// picture over a black one every frame until the host's frame limit ends the run.
#include "platform/wii/WiiDeviceContext.h"

#include "ScreenQuad.h"

int KelvoMain(int, char**) {
    InitializeVI();
    for (;;) {
        gxvi_test::DrawScreenQuad(0, 0, 64, 32, GXColor{255, 0, 0, 255});
        PresentVI(true);
    }
}
