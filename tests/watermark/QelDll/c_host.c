/* A C host of the watermark library: writes a 30 s noise WAV, embeds a
 * payload through the C interface, detects it again and compares. Exit 0 on
 * success. Usage: qeldll_c_host FOLDER */
#include "watermark/QelDll/QelDll.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_ended = PTHREAD_COND_INITIALIZER;
static int g_done = 0;
static uint32_t g_message = 0;
static uint32_t g_wparam = 0;

/* Receives the library's messages through the pointer registered in main. It stores the ending
   message and its wParam for WaitForEnd, with the mutex held so the three globals change as one. */
static void Sink(void* context, uint32_t message, uint32_t wParam, int32_t lParam)
{
    (void)context;
    (void)lParam;
    /* Progress reports must return before g_done is set, or WaitForEnd would wake in the middle of
       a job. */
    if (message == WM_WATERMARK_PROGRESS) return;
    pthread_mutex_lock(&g_mutex);
    g_message = message;
    g_wparam = wParam;
    g_done = 1;
    pthread_cond_signal(&g_ended);
    pthread_mutex_unlock(&g_mutex);
}

static void WaitForEnd(void)
{
    /* The loop absorbs spurious wakeups, and an end message that arrives before the wait is not
       lost, because g_done is already 1 and the wait is skipped. */
    pthread_mutex_lock(&g_mutex);
    while (!g_done) pthread_cond_wait(&g_ended, &g_mutex);
    /* Rearms the flag for the next job; left at 1, the wait after fnQel_RunFileDecode would return
       at once with the embedding's result. */
    g_done = 0;
    pthread_mutex_unlock(&g_mutex);
}

/* Shifting makes the output independent of the host's byte order: 44100 (0xAC44) in 4 bytes
   becomes 44 AC 00 00. */
static void PutLe(unsigned char* p, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

static int WriteNoiseWav(const char* path, int seconds)
{
    const uint32_t rate = 44100, frames = rate * (uint32_t)seconds, bytes = frames * 4;
    unsigned char h[44];
    memcpy(h, "RIFF", 4);
    /* The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 header bytes plus the
       samples. */
    PutLe(h + 4, bytes + 36, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutLe(h + 16, 16, 4);
    PutLe(h + 20, 1, 2);
    PutLe(h + 22, 2, 2);
    PutLe(h + 24, rate, 4);
    PutLe(h + 28, rate * 4, 4);
    PutLe(h + 32, 4, 2);
    PutLe(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    PutLe(h + 40, bytes, 4);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(h, 1, sizeof h, f);
    uint32_t state = 12345;
    for (uint32_t i = 0; i < frames * 2; ++i) {
        state = state * 1664525u + 1013904223u;
        unsigned char s[2];
        /* The top 16 bits give 0..65535, so the sample lies in -8192..8191, a quarter of full
           scale. PutLe keeps the low two bytes of the sign-extended value. */
        PutLe(s, (uint32_t)(int16_t)((int32_t)(state >> 16) / 4 - 8192), 2);
        fwrite(s, 1, 2, f);
    }
    return fclose(f) == 0;
}

int main(int argc, char** argv)
{
    const char* payload = "0123456789ABCDEF0123456789ABCDEF";
    char in[512], out[512], found[QEL_TEXT_LIMIT];
    uint16_t detected = 0;
    if (argc != 2) return 2;
    snprintf(in, sizeof in, "%s/c_host_in.wav", argv[1]);
    snprintf(out, sizeof out, "%s/c_host_out.wav", argv[1]);
    if (!WriteNoiseWav(in, 30)) return 3;

    fnQel_SetWindowsHandle(fnQel_RegisterMessageSink(Sink, NULL));
    if (!fnQel_SetEncodedInformation(payload, 32) || !fnQel_InitFileCodec(1)) return 4;
    fnQel_RunFileEncode(in, out, QEL_KIND_WAV, 44100, 2);
    WaitForEnd();
    if (g_message != WM_WATERMARK_FINISHED || g_wparam != 1) {
        fprintf(stderr, "embed ended with %x %x\n", g_message, g_wparam);
        return 5;
    }
    fnQel_UninitFileCodec();

    fnQel_SetEncodedInformation("", 32);
    fnQel_InitFileCodec(0);
    fnQel_RunFileDecode(out, QEL_KIND_WAV, 44100, 2);
    WaitForEnd();
    fnQel_GetDetectedStatus(&detected);
    /* The order of the tests matters: strcmp reads found only after fnQel_GetEncodedInformation
       has reported success. */
    if (g_message != WM_WATERMARK_FINISHED || !detected || !fnQel_GetEncodedInformation(found) ||
        strcmp(found, payload) != 0) {
        fprintf(stderr, "detect ended with %x, detected %u\n", g_message, detected);
        return 6;
    }
    fnQel_UnInit();
    /* Reached only on success; the earlier returns leave the WAV files in the folder. */
    remove(in);
    remove(out);
    printf("%s\n", found);
    return 0;
}
