#pragma once

// What the Home button menu and the disc-error screens do to the game's sound: every voice
// paused (nested), the streams and the movie with them; the resume in two steps so the movie
// resumes with interrupts enabled before the voices and streams.
namespace wii {

// Voices, streams and the movie; called with interrupts disabled.
void PauseGameAudio();
// Streams and voices; called with interrupts disabled, after ResumeMovie.
void ResumeGameAudio();
// Called after the gradual unmute, before the interrupts-disabled block of ResumeGameAudio.
void ResumeMovie();

} // namespace wii
