/*
 * Shows disc errors in the console's language and quiets the game while the drive cannot deliver
 * data. A nonzero begin in the error callback pauses and mutes the sound, and zero undoes it; in
 * between, the display callback reads the remotes, formats a message and presents a frame. The
 * text comes from a row of translations picked by product region and console language, joined with
 * the title that SetProductTitle stored. The read-cycle callback polls for reset and drives the
 * loading screen when no error is displayed.
 */
#include "platform/wii/DiscErrors.h"

#include "audio/AudioManager.h"
#include "audio/ScreenAudio.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/LoadingScreen.h"
#include "platform/wii/RomFont.h"
#include "platform/wii/WiiDirect2D.h"
#include "platform/wii/WiiInput.h"
#include "platform/wii/WiiDeviceContext.h"

#include <sdk/os.h>
#include <sdk/sc.h>

#include <cstdio>
#include <cstring>

// Until this is filled in, region 0 selects the EU rows and the empty title selects the sentences
// without a name.
WiiProductName g_WiiProductName = {0, ""};

namespace {

// One language's messages, in Latin-1 text as the ROM font draws it.
struct MessageRow {
    // Passed to snprintf as the format itself, so a translation must hold exactly one %s and no
    // other conversion.
    const char* insertDisc; // title
    const char* insertDiscUntitled; // before the game's title is known
    const char* unreadable;
    const char* error;
    const char* insertDiscNumber; // title, disc number
    const char* dataOnlyDisc;     // title, disc number
};

// Rows are filled by position: a new string goes in at the same place in MessageRow and in each
// row, or messages shift to the wrong situation unnoticed.
const MessageRow kEnglishEU = {
    "Please insert the %s Disc.",
    "Please insert the Disc.",
    "The Disc could not be read. Please refer to the Wii Operations Manual for details.",
    "An error has occurred.\n\nPress the EJECT Button, remove the Disc, and turn off the power "
    "to the console. Please refer to the Wii Operations Manual for details.",
    "Please insert the %s Disc %d.",
    "This is a data-only Disc. Please insert the %s Disc %d.",
};
// A hex escape takes in every hex digit that follows it. The literal is split after \xfc because
// the next letter, c, would otherwise become part of the escape; \xe4 before h needs no split.
const MessageRow kGermanEU = {
    "Bitte schiebe die %s-Disc ein.",
    "Bitte schiebe die Disc ein.",
    "Die Disc konnte nicht gelesen werden. N\xe4here Informationen findest du in der "
    "Wii-Bedienungsanleitung.",
    "Ein Fehler ist aufgetreten.\n\nDr\xfc" "cke den EJECT-Knopf, entnimm die Disc und schalte "
    "die Konsole aus. N\xe4here Informationen findest du in der Wii-Bedienungsanleitung.",
    "Bitte schiebe die %s-Disc %d ein.",
    "Dies ist eine reine Daten-Disc. Bitte schiebe die %s-Disc %d ein.",
};
const MessageRow kFrenchEU = {
    "Veuillez ins\xe9rer le disque %s.",
    "Veuillez ins\xe9rer le disque.",
    "Impossible de lire le disque. Veuillez vous r\xe9" "f\xe9rer au mode d'emploi de la Wii "
    "pour plus de d\xe9tails.",
    "Une erreur est survenue.\n\nAppuyez sur le bouton EJECT, retirez le disque et \xe9teignez "
    "la console. Veuillez vous r\xe9" "f\xe9rer au mode d'emploi de la Wii pour plus de "
    "d\xe9tails.",
    "Veuillez ins\xe9rer le disque %s %d.",
    "Ce disque ne contient que des donn\xe9" "es. Veuillez ins\xe9rer le disque %s %d.",
};
const MessageRow kSpanishEU = {
    "Inserta el disco de %s.",
    "Inserta el disco.",
    "No se puede leer el disco. Consulta el manual de instrucciones de Wii para obtener m\xe1s "
    "informaci\xf3n.",
    "Se ha producido un error.\n\nPulsa el bot\xf3n EJECT, extrae el disco y apaga la consola. "
    "Consulta el manual de instrucciones de Wii para obtener m\xe1s informaci\xf3n.",
    "Inserta el disco de %s n\xfam. %d.",
    "Este disco solo contiene datos. Inserta el disco de %s n\xfam. %d.",
};
const MessageRow kItalianEU = {
    "Inserisci il disco di %s.",
    "Inserisci il disco.",
    "Impossibile leggere il disco. Per maggiori informazioni, consulta il manuale di istruzioni "
    "della console Wii.",
    "Si \xe8 verificato un errore.\n\nPremi il pulsante EJECT, estrai il disco e spegni la "
    "console. Per maggiori informazioni, consulta il manuale di istruzioni della console Wii.",
    "Inserisci il disco di %s %d.",
    "Questo disco contiene solo dati. Inserisci il disco di %s %d.",
};
const MessageRow kDutchEU = {
    "Voer de disk van %s in.",
    "Voer de disk in.",
    "De disk kan niet worden gelezen. Raadpleeg de handleiding van de Wii voor meer informatie.",
    "Er is een fout opgetreden.\n\nDruk op de EJECT-knop, verwijder de disk en zet de console "
    "uit. Raadpleeg de handleiding van de Wii voor meer informatie.",
    "Voer de disk van %s in (disk %d).",
    "Dit is een disk met alleen gegevens. Voer de disk van %s in (disk %d).",
};
const MessageRow kEnglishUS = {
    "Please insert the %s disc.",
    "Please insert the disc.",
    "The Game Disc could not be read. Refer to the Wii Operations Manual for details.",
    "An error has occurred.\n\nPress the Eject Button, remove the Game Disc, and turn off the "
    "power to the console. Please read the Wii Operations Manual for further instructions.",
    "Please insert the %s disc %d.",
    "This is a data-only disc. Please insert the %s disc %d.",
};
const MessageRow kFrenchUS = {
    "Veuillez ins\xe9rer le disque %s.",
    "Veuillez ins\xe9rer le disque.",
    "Impossible de lire le disque de jeu.\nVeuillez vous r\xe9" "f\xe9rer au mode d'emploi de "
    "la Wii pour plus de d\xe9tails.",
    "Une erreur est survenue.\n\nAppuyez sur le bouton d'\xe9jection, retirez le disque de jeu "
    "et \xe9teignez la console. Veuillez lire le mode d'emploi de la Wii pour plus de "
    "d\xe9tails.",
    "Veuillez ins\xe9rer le disque %s %d.",
    "Ce disque ne contient que des donn\xe9" "es. Veuillez ins\xe9rer le disque %s %d.",
};
const MessageRow kSpanishUS = {
    "Por favor, inserta el disco %s.",
    "Por favor, inserta el disco.",
    "No se puede leer el disco de juego. Consulta el manual de operaciones de Wii para m\xe1s "
    "detalles.",
    "Ocurri\xf3 un error.\n\nOprime el bot\xf3n de expulsi\xf3n, retira el disco de juego y "
    "apaga la consola. Consulta el manual de operaciones de Wii para m\xe1s instrucciones.",
    "Por favor, inserta el disco %s %d.",
    "Este disco solo contiene datos. Por favor, inserta el disco %s %d.",
};

// By console language: 0, 1, 7, 8 and 9 English.
const MessageRow* const s_DiskMessages_EU[10] = {
    &kEnglishEU, &kEnglishEU, &kGermanEU,  &kFrenchEU,  &kSpanishEU,
    &kItalianEU, &kDutchEU,   &kEnglishEU, &kEnglishEU, &kEnglishEU,
};
// The positions are the row numbers that s_RemapMessages_US yields: 0 English, 1 French, 2
// Spanish. The two tables change together.
const MessageRow* const s_DiskMessages_US[3] = {&kEnglishUS, &kFrenchUS, &kSpanishUS};
// Languages 3 and 4 read rows 1 and 2; every other language row 0.
const int s_RemapMessages_US[10] = {0, 0, 0, 1, 2, 0, 0, 0, 0, 0};

// Both language tables hold ten entries, so the clamp keeps the index in range. Language 12
// becomes 1, the English row in either region; language 4 leads to Spanish in both, through
// remapped row 2 for region 2 and directly through entry 4 otherwise.
const MessageRow& MessageRowFor(UInt8 region, unsigned language) {
    // A language the tables do not know reads the English row.
    if (language >= 10)
        language = 1;
    if (region == 2)
        return *s_DiskMessages_US[s_RemapMessages_US[language]];
    return *s_DiskMessages_EU[language];
}

} // namespace

namespace wii {

// Going through %s keeps a percent sign in the name from being read as a conversion. A null name
// clears the title, which brings back the untitled sentence.
void SetProductTitle(const char* name) {
    snprintf(g_WiiProductName.title, sizeof(g_WiiProductName.title), "%s", name ? name : "");
}

// A region 2 product on language 3 with status 11 remaps to row 1 and yields the French unreadable
// text. The language is asked for on each call, and outSize bounds every branch, so long text is
// cut.
void FormatDiscErrorMessage(int status, char* out, unsigned long outSize) {
    const MessageRow& row = MessageRowFor(g_WiiProductName.region, SCGetLanguage());
    char title[32];
    // Copies 31 bytes and sets the last one itself, so a title field filled to its end without a
    // terminator still prints as a bounded string.
    std::memcpy(title, g_WiiProductName.title, sizeof(title) - 1);
    title[sizeof(title) - 1] = 0;
    // Until start-up has read the player settings (or for a game without a product name) there
    // is no title: the sentence without it.
    if ((status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK) && title[0])
        snprintf(out, outSize, row.insertDisc, title);
    else if (status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK)
        snprintf(out, outSize, "%s", row.insertDiscUntitled);
    else
        snprintf(out, outSize, "%s", status == DVD_STATE_RETRY ? row.unreadable : row.error);
}

} // namespace wii

extern "C" {

// The block only feeds the log line: a null one skips the report, while the sound is still paused
// or resumed.
void rvl_cb_error_processing_dvd_command(int begin, int status, DVDCommandBlock* block) {
    (void)status;
    if (block)
        OSReport("Error while processing dvd command, cb:%p, state:%d; length:%d, offset:%d, "
                 "transferred:%d\n",
                 static_cast<void*>(block), DVDGetCommandBlockStatus(block),
                 static_cast<int>(block->length), static_cast<int>(block->offset),
                 static_cast<int>(block->transferred));
    if (begin) {
        // With interrupts off, no interrupt handler can run halfway through the pause. The earlier
        // level is put back instead of switching interrupts on, so a caller that already had them
        // off keeps them off.
        BOOL level = OSDisableInterrupts();
        wii::PauseGameAudio();
        OSRestoreInterrupts(level);
        AudioManager::GraduallyMute();
    } else {
        AudioManager::GraduallyUnmute();
        wii::ResumeMovie();
        BOOL level = OSDisableInterrupts();
        wii::ResumeGameAudio();
        OSRestoreInterrupts(level);
    }
}

// Reading the remotes first lets the Home button menu open during an error; that call returns only
// after the menu closes, and then the message is drawn.
void rvl_cb_display_dvd_error_message(int status, DVDCommandBlock*) {
    ReadKPadData();
    wii::ProcessControllersIdling();
    const GXRenderModeObj* info = wii::GetFramebufferInfo();
    if (!info || info->fbWidth == 0 || info->efbHeight == 0)
        return; // no video yet: nothing to draw on
    wii::direct::FillScreen(wii::black);

    char text[256];
    wii::FormatDiscErrorMessage(status, text, sizeof(text));

    const GXRenderModeObj& mode = *info;
    // For a 640 by 480 mode, 320 * 640 / 480 gives 426 once the fraction is dropped, so x is 320 -
    // 213 = 107 and y is 240 - 160 = 80. The check above keeps efbHeight, the divisor, from being
    // zero.
    const int width = static_cast<int>(320.0f * mode.fbWidth / mode.efbHeight);
    const int x = mode.fbWidth / 2 - width / 2;
    const int y = mode.efbHeight / 2 - 160;
    rvlaux::RomFont& font = wii::GetRomFont();
    font.BeginRender(mode);
    const int flags = rvlaux::RomFont::kWrap | rvlaux::RomFont::kWrapWords;
    // The translucent black copy, two units further right and down, goes first so that the white
    // text lands on top of it.
    font.SetColor(GXColor{0, 0, 0, 0x88});
    font.DrawString(flags, x + 18, y + 18, width - 16, 304, 0, text);
    font.SetColor(wii::white);
    font.DrawString(flags, x + 16, y + 16, width - 16, 304, 0, text);
    PresentVI(true);
}

void rvl_cb_read_cycle(int, DVDCommandBlock*, int errorShown) {
    ProcessReset();
    // Skipped while an error is displayed, so that the loading screen does not draw over the
    // message.
    if (!errorShown)
        wii::ProcessLoadingScreen(false);
}

} // extern "C"
