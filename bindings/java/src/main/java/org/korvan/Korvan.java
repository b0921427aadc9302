package org.korvan;

import java.util.Objects;

/**
 * EnText, DeText and GetPass of the KORVAN.URL component, with the values it stored, bit for bit:
 * Base64 of a text's bytes in a Windows ANSI code page, the text back from such Base64, and the
 * 32-digit password value. Every value is computed by korvan's C library.
 *
 * <p>A Java string is passed as its UTF-16 code units, the component's own unit: a lone surrogate,
 * or each half of a pair, is one character that the code page cannot write and becomes "?", and
 * U+0000 is a character like any other.
 *
 * <p>The code page is a Windows ANSI code page number (874, 932, 936, 949, 950, 1250 to 1258).
 * Omitted, or 0, it is the default: the system property {@code korvan.codepage} when set, else
 * the library's process default, the environment variable {@code KORVAN_CODEPAGE} when set, else
 * 936. Both are read once, on the first call that takes the default.
 *
 * <p>Every method is thread-safe. An unsupported code page throws {@link IllegalArgumentException}
 * with the library's sentence; a null string throws {@link NullPointerException}.
 *
 * <p>GetPass is an unsalted chain of MD5 digests, kept so that stored values still match. Do not
 * choose it for a new system.
 */
public final class Korvan {
    private Korvan() {}

    /** The system property that names the default code page. */
    public static final String CODEPAGE_PROPERTY = "korvan.codepage";

    /** Base64 of the text's bytes in the code page, as {@code URL.EnText}. */
    public static String entext(String text, int codepage) {
        return Native.entext(Objects.requireNonNull(text, "text"), resolve(codepage));
    }

    /** {@link #entext(String, int)} on the default code page. */
    public static String entext(String text) {
        return entext(text, 0);
    }

    /**
     * The text whose bytes in the code page the Base64 text holds, as {@code URL.DeText}: a text
     * that is not Base64 gives the empty text, and a damaged one may give another text, without a
     * word, as stored values rely on. {@link #detextStrict(String, int)} finds damaged values.
     */
    public static String detext(String text, int codepage) {
        return Native.detext(Objects.requireNonNull(text, "text"), resolve(codepage));
    }

    /** {@link #detext(String, int)} on the default code page. */
    public static String detext(String text) {
        return detext(text, 0);
    }

    /**
     * DeText of a text that is exactly what EnText writes for some text of the code page;
     * any other throws {@link IllegalArgumentException} whose message is the first problem, where
     * and why ("a line break at character 5").
     */
    public static String detextStrict(String text, int codepage) {
        return Native.detextStrict(Objects.requireNonNull(text, "text"), resolve(codepage));
    }

    /** {@link #detextStrict(String, int)} on the default code page. */
    public static String detextStrict(String text) {
        return detextStrict(text, 0);
    }

    /** The 32 upper-case hexadecimal digits of {@code URL.GetPass}. */
    public static String getpass(String text, int codepage) {
        return Native.getpass(Objects.requireNonNull(text, "text"), resolve(codepage));
    }

    /** {@link #getpass(String, int)} on the default code page. */
    public static String getpass(String text) {
        return getpass(text, 0);
    }

    /**
     * Whether GetPass of the password is the stored value, compared in constant time and in
     * either case of the digits; a stored value that is not 32 hexadecimal digits is false.
     */
    public static boolean checkPassword(String password, String stored, int codepage) {
        return Native.checkPassword(Objects.requireNonNull(password, "password"),
                Objects.requireNonNull(stored, "stored"), resolve(codepage));
    }

    /** {@link #checkPassword(String, String, int)} on the default code page. */
    public static boolean checkPassword(String password, String stored) {
        return checkPassword(password, stored, 0);
    }

    /** The component's version, "1.0". */
    public static String version() {
        return Native.version();
    }

    /** The library's full version, such as "1.0.0.0". */
    public static String libraryVersion() {
        return Native.libraryVersion();
    }

    /** The supported code pages, ascending. */
    public static int[] codepages() {
        return Native.codepages();
    }

    /**
     * The number of the code page that 0 and the methods without one use.
     *
     * @throws IllegalArgumentException when {@code korvan.codepage}, or the library's
     *     {@code KORVAN_CODEPAGE}, names none supported; the message says which and why
     */
    public static int defaultCodepage() {
        return resolve(0);
    }

    /** The code page itself, or the default's number for 0. */
    static int resolve(int codepage) {
        if (codepage != 0) return codepage;
        if (Default.ERROR != null) throw new IllegalArgumentException(Default.ERROR);
        return Default.NUMBER;
    }

    /** The default, read on first use and kept for the life of the class. */
    private static final class Default {
        static final int NUMBER;
        static final String ERROR;

        static {
            String setting = System.getProperty(CODEPAGE_PROPERTY);
            int number = 0;
            String error = null;
            if (setting != null && !setting.isEmpty()) {
                try {
                    number = Integer.parseInt(setting);
                    if (number != 0) error = Native.codepageError(number);
                } catch (NumberFormatException e) {
                    error = Native.codepageErrorNamed(setting);
                }
                if (error != null) error = "the system property " + CODEPAGE_PROPERTY + ": " + error;
            }
            // 0, by the property or by its absence, is the library's own default.
            if (error == null && number == 0) {
                error = Native.defaultCodepageError();
                number = Native.defaultCodepage();
            }
            NUMBER = error == null ? number : 0;
            ERROR = error;
        }
    }
}
