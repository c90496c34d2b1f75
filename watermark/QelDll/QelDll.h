/* QelDll: embeds a hexadecimal payload as an inaudible watermark into WAV,
 * headerless 16-bit PCM and MP3 audio, and reads it back.
 *
 * Plain C interface for hosts. Every function returns 1 for success and 0
 * for refusal unless said otherwise. One file job runs at a time, on a worker
 * thread of the library; it reports through the message sink registered with
 * fnQel_RegisterMessageSink (whose handle goes to fnQel_SetWindowsHandle), or
 * through the callback of fnQel_SetCallbackFunc. Messages are delivered
 * synchronously on the worker: progress messages, then exactly one
 * WM_WATERMARK_FINISHED or WM_WATERMARK_ERROR, which is the job's last act.
 */
#ifndef QELDLL_QELDLL_H
#define QELDLL_QELDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_EXPORT __attribute__((visibility("default")))

/* Job messages: wParam is 1 (embed) or 0 (detect) for FINISHED, the percent
 * for PROGRESS and the status code for ERROR; lParam is 0. */
#define QEL_WM_USER 0x0400u
#define WM_WATERMARK_FINISHED (QEL_WM_USER + 1u)
#define WM_WATERMARK_PROGRESS (QEL_WM_USER + 2u)
#define WM_WATERMARK_ERROR (QEL_WM_USER + 3u)

/* File kinds of the Run functions. */
#define QEL_KIND_WAV 0
#define QEL_KIND_PCM16 1
#define QEL_KIND_MP3 2

/* Status codes carried by WM_WATERMARK_ERROR (and fnQel_GetLastStatus). */
#define QEL_STATUS_OUT_OF_MEMORY ((int32_t)0x80041002u)
#define QEL_STATUS_BAD_PAYLOAD ((int32_t)0x80041003u) /* no digit pair, odd length or an all-zero payload */
#define QEL_STATUS_NOT_BOUND ((int32_t)0x80041004u)   /* the audio library is not loaded (MP3) */
#define QEL_STATUS_TOO_SHORT ((int32_t)0x80041005u)   /* too short for one whole mark */
#define QEL_STATUS_OPEN_FAILED ((int32_t)0x80041006u) /* input not opened or header unreadable; output not created */
#define QEL_STATUS_READ_FAILED ((int32_t)0x80041007u) /* reading failed, or the file ends inside its data */
#define QEL_STATUS_UNSUPPORTED ((int32_t)0x80041008u) /* sample format the engine cannot mark */
#define QEL_STATUS_WRITE_FAILED ((int32_t)0x80041009u)
#define QEL_STATUS_BUSY ((int32_t)0x8004100Au)          /* a job is still running */
#define QEL_STATUS_PATH_TOO_LONG ((int32_t)0x8004100Bu) /* a path of QEL_TEXT_LIMIT characters or more */
#define QEL_STATUS_VERIFY_FAILED ((int32_t)0x8004100Cu) /* the marked output does not read back */
#define QEL_STATUS_PCM_OPEN_FAILED ((int32_t)0xE100)
/* MP3 jobs pass the audio library's codes on; these a host should name:
 * the sample rate or channel count changes part-way (files joined end to end), */
#define QEL_STATUS_FORMAT_CHANGES ((int32_t)0x8004530Bu)
/* no MPEG audio frame near the start (not an MP3 file), */
#define QEL_STATUS_NO_MP3_FRAME ((int32_t)0x80045308u)
/* MPEG Layer I or II audio (MP1, MP2), not MP3, */
#define QEL_STATUS_NOT_LAYER3 ((int32_t)0x8004530Cu)
/* a free-format MP3 (frames without a bit rate), which is not decoded. */
#define QEL_STATUS_FREE_FORMAT ((int32_t)0x8004530Du)

/* Payload texts and paths must be shorter than this. */
#define QEL_TEXT_LIMIT 260

typedef void* QelWindowHandle;

/* The callback form: (message, wParam, lParam, user value). */
typedef int32_t (*WatermarkNotifyProc)(uint32_t message, uint32_t wParam, int32_t lParam, intptr_t userValue);

/* A host's message sink, called on the job's worker thread. A GUI host
 * re-posts the message to its own thread. */
typedef void (*QelMessageSink)(void* context, uint32_t message, uint32_t wParam, int32_t lParam);

/* Message layer: a registered sink stands in for a window. Registration
 * returns a non-null handle (null when out of memory). Unregistering waits
 * for a delivery in progress on another thread; no call follows it. */
QEL_EXPORT QelWindowHandle fnQel_RegisterMessageSink(QelMessageSink sink, void* context);
QEL_EXPORT int32_t fnQel_UnregisterMessageSink(QelWindowHandle handle);

/* Notification set-up. A window (sink handle) wins over the callback. */
QEL_EXPORT int32_t fnQel_SetWindowsHandle(QelWindowHandle window);
QEL_EXPORT int32_t fnQel_SetCallbackFunc(WatermarkNotifyProc callback, intptr_t userValue);

/* Payload: length digits of hexadecimal text (even, 2..256). A length or a
 * text of QEL_TEXT_LIMIT or more is refused. */
QEL_EXPORT int32_t fnQel_SetEncodedInformation(const char* text, int16_t length);
/* out: at least QEL_TEXT_LIMIT bytes; 0 and "" when no mark was found. */
QEL_EXPORT int32_t fnQel_GetEncodedInformation(char* out);

/* File codec: mode 1 embed, 0 detect. The audio library is loaded by the
 * first MP3 job, which ends with QEL_STATUS_NOT_BOUND when it cannot be. */
QEL_EXPORT int32_t fnQel_InitFileCodec(int16_t mode);
QEL_EXPORT int32_t fnQel_UninitFileCodec(void);
/* Start a job; 1 at once. 0 when refused because a job is still running
 * (fnQel_GetLastStatus then gives QEL_STATUS_BUSY). Without a codec or with
 * an unknown kind no job starts and no message follows. */
QEL_EXPORT int32_t fnQel_RunFileEncode(const char* inputPath, const char* outputPath, int32_t kind, int32_t sampleRate,
                                       int32_t channels);
QEL_EXPORT int32_t fnQel_RunFileDecode(const char* inputPath, int32_t kind, int32_t sampleRate, int32_t channels);

/* Status: 1 while the worker runs, 0 after a normal end, -1 when stopped. */
QEL_EXPORT int32_t fnQel_GetRunStatus(int16_t* status);
/* -1 stops any job (0 stops WAV and PCM jobs); waits up to 100 ms for the
 * worker; 1 when it has ended. */
QEL_EXPORT int32_t fnQel_SetRunStatus(int16_t status);
QEL_EXPORT int32_t fnQel_GetProgressStatus(uint16_t* percent);
QEL_EXPORT int32_t fnQel_GetDetectedStatus(uint16_t* detected);
/* The status of the last refused call (0 when none was refused). */
QEL_EXPORT int32_t fnQel_GetLastStatus(int32_t* status);
/* Why the last file job could not create, write or rename its output: the
 * system's error number (errno), which its status code cannot carry. 0 when
 * that job's failure was not its output's, or nothing told why. */
QEL_EXPORT int32_t fnQel_GetLastOutputError(int32_t* error);
/* Stops a running job and waits for it (unless called from its own
 * messages), ends the codec and unregisters every sink: no sink or callback
 * is called afterwards. The library can be set up again. */
QEL_EXPORT int32_t fnQel_UnInit(void);

/* Block codec 1: interleaved 16-bit samples; counts in samples. */
QEL_EXPORT int32_t fnQel_InitBlockCodec(int16_t mode, int32_t sampleRate, int32_t channels, int32_t largestInput);
QEL_EXPORT int32_t fnQel_RunBlockEncode(const int16_t* samples, int32_t count, int32_t* outCount, int16_t** outSamples);
QEL_EXPORT int32_t fnQel_RunBlockDecode(const int16_t* samples, int32_t count);
QEL_EXPORT int32_t fnQel_UninitBlockCodec(void);

/* Block codec 2: MP3 bytes, decoded and re-encoded through the audio library.
 * It starts at the first frame the MP3 file jobs start at, past a front tag
 * and bytes of no frame, in pieces of any size. A stream in which no frame
 * starts ends with the status the file jobs give for it (fnQel_GetLastStatus),
 * and the Uninit then reports QEL_STATUS_TOO_SHORT: nothing was marked. */
QEL_EXPORT int32_t fnQel_InitBlockCodec2(int16_t mode, int32_t largestInput);
QEL_EXPORT int32_t fnQel_RunBlockEncode2(int32_t finalCall, const uint8_t* data, int32_t size, int32_t* outSize,
                                         uint8_t** outData);
QEL_EXPORT int32_t fnQel_RunBlockDecode2(int32_t finalCall, const uint8_t* data, int32_t size);
QEL_EXPORT int32_t fnQel_UninitBlockCodec2(void);

/* Block codec 3: interleaved PCM bytes of 8, 16 or 24 bits; counts in bytes. */
QEL_EXPORT int32_t fnQel_InitBlockCodec3(int16_t mode, int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                                         int32_t largestInput);
QEL_EXPORT int32_t fnQel_RunBlockEncode3(const uint8_t* data, int32_t size, int32_t* outSize, uint8_t** outData);
QEL_EXPORT int32_t fnQel_RunBlockDecode3(const uint8_t* data, int32_t size);
QEL_EXPORT int32_t fnQel_UninitBlockCodec3(void);

#ifdef __cplusplus
}
#endif

#endif /* QELDLL_QELDLL_H */
