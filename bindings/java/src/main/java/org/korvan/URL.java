package org.korvan;

/**
 * The component's class, with its method names, so that code ported from ASP reads the same:
 * {@code Server.CreateObject("KORVAN.URL")} becomes {@code new URL()}. It keeps the code page it
 * was made with; the methods are {@link Korvan}'s and throw as they do.
 */
public final class URL {
    private final int codepage;

    /** On the default code page, whose number is taken now and kept. */
    public URL() {
        this(0);
    }

    /**
     * On the code page; 0 is the default.
     *
     * @throws IllegalArgumentException with the library's sentence when it is not supported
     */
    public URL(int codepage) {
        int number = Korvan.resolve(codepage);
        String error = Native.codepageError(number);
        if (error != null) throw new IllegalArgumentException(error);
        this.codepage = number;
    }

    /** The code page's number. */
    public int codepage() {
        return codepage;
    }

    public String EnText(String text) {
        return Korvan.entext(text, codepage);
    }

    public String DeText(String text) {
        return Korvan.detext(text, codepage);
    }

    public String GetPass(String text) {
        return Korvan.getpass(text, codepage);
    }

    public String Version() {
        return Korvan.version();
    }
}
