package org.korvan;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Locale;

/**
 * The native part: the C interface's functions as JNI methods. Every value, message and code page
 * rule is the library's; this class only carries strings across.
 *
 * <p>The library is {@code libkorvanjni} from {@code java.library.path} when one is there (a
 * system that installs it, or a build of another platform), else the copy the jar carries for
 * its platform, extracted once to a private temporary file: {@link System#load} needs a file.
 */
final class Native {
    private Native() {}

    static final String LIBRARY = "korvanjni";

    static {
        load();
    }

    private static void load() {
        UnsatisfiedLinkError fromPath;
        try {
            System.loadLibrary(LIBRARY);
            return;
        } catch (UnsatisfiedLinkError e) {
            fromPath = e;
        }
        String resource = "native/" + platform() + "/" + System.mapLibraryName(LIBRARY);
        try (InputStream in = Native.class.getResourceAsStream(resource)) {
            if (in == null) {
                UnsatisfiedLinkError e = new UnsatisfiedLinkError("korvan: the jar carries no " + LIBRARY
                        + " for " + platform() + ", and none is on java.library.path");
                e.addSuppressed(fromPath);
                throw e;
            }
            // Owner-only (createTempFile's default on POSIX), so that no other user can replace
            // the file between its writing and its loading.
            Path file = Files.createTempFile("korvanjni", ".so");
            try {
                Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
                System.load(file.toAbsolutePath().toString());
            } finally {
                // Once loaded, the library stays mapped: the file is not needed where a file
                // can be removed while in use, and is left for the JVM's exit where it cannot.
                if (!deleted(file)) file.toFile().deleteOnExit();
            }
        } catch (IOException e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError("korvan: cannot extract " + resource + ": " + e);
            error.initCause(e);
            error.addSuppressed(fromPath);
            throw error;
        }
    }

    private static boolean deleted(Path file) {
        if (File.separatorChar == '\\') return false;
        try {
            Files.delete(file);
            return true;
        } catch (IOException e) {
            return false;
        }
    }

    /** The folder of the jar's native libraries for this JVM, as {@code linux-x86_64}. */
    static String platform() {
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
        if (os.startsWith("linux")) os = "linux";
        else if (os.startsWith("windows")) os = "windows";
        else if (os.startsWith("mac")) os = "macos";
        if (arch.equals("amd64") || arch.equals("x86_64")) arch = "x86_64";
        return os + "-" + arch;
    }

    // The strings are passed as they are: UTF-16 code units, one character each, as the component
    // takes them. Null is refused before these are called.
    static native String entext(String text, int codepage);

    static native String detext(String text, int codepage);

    static native String detextStrict(String text, int codepage);

    static native String getpass(String text, int codepage);

    static native boolean checkPassword(String password, String stored, int codepage);

    static native String version();

    static native String libraryVersion();

    static native int[] codepages();

    /** The number code page 0 names in the library, or 0 when its setting names none. */
    static native int defaultCodepage();

    /** Why the library's code page 0 cannot be used, or null. */
    static native String defaultCodepageError();

    /** The library's sentence refusing the number, or null when it is supported (0 included). */
    static native String codepageError(int codepage);

    /** The library's sentence refusing a code page written as the text is. */
    static native String codepageErrorNamed(String number);
}
