// The player's host entry point: reads the host options into the stand-in's configuration,
// then runs the console program.
#include "sdk/sdkctl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

// The console program's entry point.
int KelvoMain(int argc, char** argv);

namespace {

void Usage(FILE* to) {
    fputs("usage: kelvo-player [--disc DIR] [--nand DIR] [--state FILE] [--frames N]\n"
          "                    [--frames-out DIR] [--audio-out FILE] [--input FILE] [--realtime]\n",
          to);
}

bool IsDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int main(int argc, char** argv) {
    sdk_config config;
    sdkctl_default_config(&config);
#ifdef KELVO_SAMPLE_DISC
    config.disc_root = KELVO_SAMPLE_DISC;
#endif
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto take = [&](const char*& field) {
            if (!value) {
                fprintf(stderr, "kelvo-player: %s needs a value\n", a);
                exit(SDK_EXIT_USAGE);
            }
            field = value;
            ++i;
        };
        if (!strcmp(a, "--disc"))
            take(config.disc_root);
        else if (!strcmp(a, "--nand"))
            take(config.nand_root);
        else if (!strcmp(a, "--state"))
            take(config.state_file);
        else if (!strcmp(a, "--frames-out"))
            take(config.frames_out);
        else if (!strcmp(a, "--audio-out"))
            take(config.audio_out);
        else if (!strcmp(a, "--input"))
            take(config.input_file);
        else if (!strcmp(a, "--realtime"))
            config.clock_mode = SDK_CLOCK_REALTIME;
        else if (!strcmp(a, "--frames")) {
            const char* n = nullptr;
            take(n);
            char* end = nullptr;
            long frames = strtol(n, &end, 10);
            if (!*n || *end || frames < 0 || frames > 100000000) {
                fprintf(stderr, "kelvo-player: --frames takes a frame count, not '%s'\n", n);
                return SDK_EXIT_USAGE;
            }
            config.frames_limit = static_cast<int>(frames);
        } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            Usage(stdout);
            return 0;
        } else {
            fprintf(stderr, "kelvo-player: unknown option '%s'\n", a);
            Usage(stderr);
            return SDK_EXIT_USAGE;
        }
    }
    if (config.disc_root && !IsDirectory(config.disc_root)) {
        fprintf(stderr, "kelvo-player: the disc folder '%s' does not exist\n", config.disc_root);
        return SDK_EXIT_USAGE;
    }
#ifdef KELVO_DEFAULT_NAND
    // Without --nand the flash is a folder of the build, so saves last from run to run.
    if (!config.nand_root) {
        mkdir(KELVO_DEFAULT_NAND, 0755);
        config.nand_root = KELVO_DEFAULT_NAND;
    }
#endif
    if (config.nand_root && !IsDirectory(config.nand_root)) {
        fprintf(stderr, "kelvo-player: the flash folder '%s' does not exist\n", config.nand_root);
        return SDK_EXIT_USAGE;
    }
    sdkctl_init(&config);
    // The console program sees no host options.
    char* programArgv[] = {argv[0], nullptr};
    return KelvoMain(1, programArgv);
}
