/* The Java package's native part: org.korvan.Native's methods over korvan's C interface. Java
 * strings are read as their UTF-16 code units and passed to the 16 forms, so that each unit is a
 * character, as in the component. Every value and every message is the library's; a failure
 * becomes a pending Java exception and the method returns, so no error is ever lost as a value. */
#include <jni.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <korvan/korvan.h>

#include "org_korvan_Native.h"

/* A jchar is a UTF-16 code unit, as the 16 forms take. */
typedef char kJcharIsUint16[sizeof(jchar) == sizeof(uint16_t) ? 1 : -1];

/* Short strings, most passwords and stored values, are copied to the stack. */
enum { kStackUnits = 256, kStackBytes = 80 };

static void Throw(JNIEnv *env, const char *name, const char *message) {
    jclass type = (*env)->FindClass(env, name);
    if (type != NULL) (*env)->ThrowNew(env, type, message);
    /* Else FindClass left its own error pending. */
}

static void Fail(JNIEnv *env, korvan_status status, jint codepage) {
    switch (status) {
        case KORVAN_E_CODEPAGE:
            Throw(env, "java/lang/IllegalArgumentException", korvan_codepage_error((long long)codepage));
            break;
        case KORVAN_E_NOMEM:
            Throw(env, "java/lang/OutOfMemoryError", korvan_status_text(status));
            break;
        default: /* what a UTF-16 call on a valid text cannot give */
            Throw(env, "java/lang/IllegalStateException", korvan_status_text(status));
            break;
    }
}

/* The stack's space when the size fits, else the heap's; NULL with OutOfMemoryError pending. */
static void *Space(JNIEnv *env, void *stack, size_t capacity, size_t size) {
    void *space = size <= capacity ? stack : malloc(size);
    if (space == NULL) Throw(env, "java/lang/OutOfMemoryError", korvan_status_text(KORVAN_E_NOMEM));
    return space;
}

/* A string's code units, on the stack when short. */
typedef struct Units {
    jchar stack[kStackUnits];
    jchar *data;
    size_t length;
} Units;

static int Read(JNIEnv *env, jstring text, Units *units) {
    const jsize length = (*env)->GetStringLength(env, text);
    units->length = (size_t)length;
    units->data = Space(env, units->stack, sizeof units->stack, units->length * sizeof(jchar));
    if (units->data == NULL) return 0;
    (*env)->GetStringRegion(env, text, 0, length, units->data);
    return 1;
}

static void Release(Units *units) {
    if (units->data != units->stack) free(units->data);
}

/* A string's modified UTF-8 bytes, NUL-terminated, on the stack when short. */
typedef struct Bytes {
    char stack[kStackBytes];
    char *data;
    size_t size;
} Bytes;

static int ReadBytes(JNIEnv *env, jstring text, Bytes *bytes) {
    const jsize size = (*env)->GetStringUTFLength(env, text);
    bytes->size = (size_t)size;
    bytes->data = Space(env, bytes->stack, sizeof bytes->stack, bytes->size + 1);
    if (bytes->data == NULL) return 0;
    (*env)->GetStringUTFRegion(env, text, 0, (*env)->GetStringLength(env, text), bytes->data);
    bytes->data[bytes->size] = '\0';
    return 1;
}

static void ReleaseBytes(Bytes *bytes) {
    if (bytes->data != bytes->stack) free(bytes->data);
}

/* A Java string of the library's result, which it then frees. A jsize counts code units up to
 * 2^31 - 1; a longer result (the EnText of some 800 million characters) is refused, not cut. */
static jstring Result(JNIEnv *env, uint16_t *result, size_t length) {
    jstring string = NULL;
    if (length > (size_t)INT32_MAX) {
        char message[128];
        snprintf(message, sizeof message, "the result, %zu characters, is longer than a Java string can be",
                 length);
        Throw(env, "java/lang/OutOfMemoryError", message);
    } else {
        string = (*env)->NewString(env, (const jchar *)result, (jsize)length);
    }
    korvan_free(result);
    return string; /* NULL with NewString's OutOfMemoryError pending */
}

typedef enum Operation { kEnText, kDeText, kDeTextStrict } Operation;

static jstring Convert(JNIEnv *env, jstring text, jint codepage, Operation operation) {
    Units units;
    uint16_t *result = NULL;
    size_t length = 0;
    korvan_problem problem;
    korvan_status status;
    if (!Read(env, text, &units)) return NULL;
    switch (operation) {
        case kEnText:
            status = korvan_entext16((unsigned)codepage, units.data, units.length, &result, &length);
            break;
        case kDeText:
            status = korvan_detext16((unsigned)codepage, units.data, units.length, &result, &length);
            break;
        default:
            status = korvan_detext_strict16((unsigned)codepage, units.data, units.length, &result, &length,
                                            &problem);
            break;
    }
    Release(&units);
    if (status == KORVAN_OK) return Result(env, result, length);
    if (status == KORVAN_E_DAMAGED)
        Throw(env, "java/lang/IllegalArgumentException", problem.message);
    else
        Fail(env, status, codepage);
    return NULL;
}

JNIEXPORT jstring JNICALL Java_org_korvan_Native_entext(JNIEnv *env, jclass type, jstring text, jint codepage) {
    (void)type;
    return Convert(env, text, codepage, kEnText);
}

JNIEXPORT jstring JNICALL Java_org_korvan_Native_detext(JNIEnv *env, jclass type, jstring text, jint codepage) {
    (void)type;
    return Convert(env, text, codepage, kDeText);
}

JNIEXPORT jstring JNICALL Java_org_korvan_Native_detextStrict(JNIEnv *env, jclass type, jstring text,
                                                              jint codepage) {
    (void)type;
    return Convert(env, text, codepage, kDeTextStrict);
}

JNIEXPORT jstring JNICALL Java_org_korvan_Native_getpass(JNIEnv *env, jclass type, jstring text, jint codepage) {
    Units units;
    char pass[33];
    korvan_status status;
    (void)type;
    if (!Read(env, text, &units)) return NULL;
    status = korvan_getpass16((unsigned)codepage, units.data, units.length, pass);
    Release(&units);
    if (status == KORVAN_OK) return (*env)->NewStringUTF(env, pass);
    Fail(env, status, codepage);
    return NULL;
}

JNIEXPORT jboolean JNICALL Java_org_korvan_Native_checkPassword(JNIEnv *env, jclass type, jstring password,
                                                                jstring stored, jint codepage) {
    Units units;
    Bytes bytes;
    int matches = 0;
    korvan_status status;
    (void)type;
    /* Any character of a stored value that is not a hexadecimal digit makes it no match, so its
     * modified UTF-8 serves as well as UTF-8. */
    if (!ReadBytes(env, stored, &bytes)) return JNI_FALSE;
    if (!Read(env, password, &units)) {
        ReleaseBytes(&bytes);
        return JNI_FALSE;
    }
    status = korvan_check_password16((unsigned)codepage, units.data, units.length, bytes.data, bytes.size, &matches);
    Release(&units);
    ReleaseBytes(&bytes);
    if (status != KORVAN_OK) Fail(env, status, codepage);
    return status == KORVAN_OK && matches ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_org_korvan_Native_version(JNIEnv *env, jclass type) {
    (void)type;
    return (*env)->NewStringUTF(env, korvan_version());
}

JNIEXPORT jstring JNICALL Java_org_korvan_Native_libraryVersion(JNIEnv *env, jclass type) {
    (void)type;
    return (*env)->NewStringUTF(env, korvan_library_version());
}

JNIEXPORT jintArray JNICALL Java_org_korvan_Native_codepages(JNIEnv *env, jclass type) {
    unsigned numbers[64];
    jint values[64];
    const size_t count = korvan_codepages(numbers, 64);
    size_t i;
    jintArray array;
    (void)type;
    if (count > 64) { /* more than a build of this file knew of */
        Throw(env, "java/lang/IllegalStateException", "korvan: more code pages than the native part can list");
        return NULL;
    }
    for (i = 0; i < count; ++i) values[i] = (jint)numbers[i];
    array = (*env)->NewIntArray(env, (jsize)count);
    if (array != NULL) (*env)->SetIntArrayRegion(env, array, 0, (jsize)count, values);
    return array;
}

JNIEXPORT jint JNICALL Java_org_korvan_Native_defaultCodepage(JNIEnv *env, jclass type) {
    (void)env;
    (void)type;
    return (jint)korvan_default_codepage();
}

static jstring Message(JNIEnv *env, const char *message) {
    return message != NULL ? (*env)->NewStringUTF(env, message) : NULL;
}

JNIEXPORT jstring JNICALL Java_org_korvan_Native_defaultCodepageError(JNIEnv *env, jclass type) {
    (void)type;
    return Message(env, korvan_default_codepage_error());
}

JNIEXPORT jstring JNICALL Java_org_korvan_Native_codepageError(JNIEnv *env, jclass type, jint codepage) {
    (void)type;
    return Message(env, korvan_codepage_error((long long)codepage));
}

JNIEXPORT jstring JNICALL Java_org_korvan_Native_codepageErrorNamed(JNIEnv *env, jclass type, jstring number) {
    Bytes bytes;
    jstring message;
    (void)type;
    if (!ReadBytes(env, number, &bytes)) return NULL;
    /* Modified UTF-8 in, the sentence repeating it, and modified UTF-8 back. */
    message = Message(env, korvan_codepage_error_named(bytes.data));
    ReleaseBytes(&bytes);
    return message;
}
