// --check reads the strap reminder's pictures and the start-up configuration as a run would
// read them, so a disc whose start would end on the fatal error screen, or on defaults the game
// did not mean, is not called good.
#include "DiscCheck.h"

#include "sdk/tpl.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The whole file; false with errno set when it cannot be read.
bool ReadWhole(const std::string& path, std::string* bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes->append(chunk, n);
    const bool ok = !ferror(f);
    fclose(f);
    if (!ok)
        errno = EIO;
    return ok;
}

// What is wrong with a texture-palette file, or null: the binding's own checks, on a copy laid
// out as the console reads it (32-byte aligned, the tail zero).
const char* PictureFault(const std::string& bytes) {
    if (bytes.empty())
        return "it is empty (cut short)";
    const size_t rounded = (bytes.size() + 31) & ~size_t(31);
    void* copy = aligned_alloc(32, rounded);
    if (!copy)
        return nullptr;
    memset(copy, 0, rounded);
    memcpy(copy, bytes.data(), bytes.size());
    const bool bound = TPLBind(static_cast<TPLPalette*>(copy), static_cast<u32>(bytes.size()));
    free(copy);
    return bound ? nullptr : "it is not a texture-palette file the player reads (cut short or damaged)";
}

// The rule the start-up configuration's reader applies: a control character other than tab,
// line feed and carriage return is no text.
long FirstNonTextByte(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return static_cast<long>(i);
    }
    return -1;
}

} // namespace

void CheckDiscFiles(const char* root, void (*refuse)(const char* format, ...)) {
    const std::string disc = root;
    // Every picture in strap/: which one a run shows depends on the console's settings.
    std::vector<std::string> pictures;
    if (DIR* d = opendir((disc + "/strap").c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tpl") == 0)
                pictures.push_back(name);
        }
        closedir(d);
    }
    std::sort(pictures.begin(), pictures.end());
    for (const std::string& name : pictures) {
        const std::string path = disc + "/strap/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::string bytes;
        if (!ReadWhole(path, &bytes))
            refuse("the disc folder '%s' has a strap/%s that cannot be read: %s", root, name.c_str(),
                   strerror(errno));
        if (const char* fault = PictureFault(bytes))
            refuse("the disc folder '%s' has a damaged strap/%s: %s; a run whose console settings "
                   "choose this wrist-strap reminder picture stops on the fatal error screen",
                   root, name.c_str(), fault);
    }

    const std::string config = disc + "/kelvo/startup.cfg";
    struct stat st;
    if (stat(config.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return; // none: every setting keeps its default, as the game meant
    std::string text;
    if (!ReadWhole(config, &text))
        refuse("the disc folder '%s' has a kelvo/startup.cfg that cannot be read: %s", root,
               strerror(errno));
    const long at = FirstNonTextByte(text);
    if (at >= 0)
        refuse("the disc folder '%s' has a damaged kelvo/startup.cfg: it is not a text file (byte %ld "
               "is 0x%02X); a run reads its lines as far as they make sense, and every setting no "
               "line gives keeps its default",
               root, at, static_cast<unsigned>(static_cast<unsigned char>(text[size_t(at)])));
    // A file cut short ends inside a line; one that is whole ends its last line.
    if (!text.empty() && text.back() != '\n') {
        std::string last = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        if (!last.empty() && last.back() == '\r')
            last.pop_back();
        if (last.size() > 40)
            last = last.substr(0, 37) + "...";
        refuse("the disc folder '%s' has a damaged kelvo/startup.cfg: it ends inside a line (its last "
               "line, \"%s\", has no line end: cut short?); a run reads its lines as far as they "
               "make sense, and every setting no line gives keeps its default (a whole file ends its "
               "last line)",
               root, last.c_str());
    }
}
