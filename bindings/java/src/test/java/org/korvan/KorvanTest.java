package org.korvan;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * What the tables cannot hold: UTF-16 code units that are not characters, U+0000, errors, null,
 * the default code page and the versions. The suite runs with neither korvan.codepage nor
 * KORVAN_CODEPAGE set (bindings/java/test clears it); DefaultsTest runs the others.
 */
class KorvanTest {
    static final String ABC = "474D81672214616C54497CB60DFF1F76";
    static final String UNSUPPORTED_437 =
            "code page 437 is not supported; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258";

    // Each code unit is a character: a lone surrogate, and each half of a pair, is "?".
    @ParameterizedTest
    @CsvSource({
        "'a\uD800z', YT96",
        "'\uDC00\uD800', Pz8=",
        "'\uD83D\uDE00', Pz8=",
    })
    void surrogatesAreCharactersOfTheirOwn(String text, String base64) {
        assertEquals(base64, Korvan.entext(text, 936));
        assertEquals(Korvan.getpass(text.replaceAll("[\uD800-\uDFFF]", "?"), 936), Korvan.getpass(text, 936));
    }

    @Test
    void zeroIsACharacterInAndOut() {
        assertEquals("YQBi", Korvan.entext("a\0b", 936));
        assertEquals("a\0b", Korvan.detext("YQBi", 936));
        assertEquals("a\0b", Korvan.detextStrict("YQBi", 936));
        assertEquals("\0\u554A\0", Korvan.detext("ALChAA==", 936));
        assertEquals("09D7E3406FC8A70574F9D2B4DA8CE276", Korvan.getpass("a\0b", 936));
        // A lead byte takes U+0000 with it, as the component reads it.
        assertEquals("?\0", Korvan.detext("gQA=", 936));
    }

    @Test
    void longTextsAreTakenWhole() {
        // Past the library's piece of 512 Ki code units, and past the native part's stack space.
        StringBuilder text = new StringBuilder();
        while (text.length() < 1_200_000) text.append("a\u554A\u00E9");
        String base64 = Korvan.entext(text.toString(), 936);
        assertEquals(text.toString(), Korvan.detext(base64, 936));
        assertEquals(text.toString(), Korvan.detextStrict(base64, 936));
        // The password's last character counts.
        String pass = Korvan.getpass(text.toString(), 936);
        assertEquals(true, Korvan.checkPassword(text.toString(), pass, 936));
        assertFalse(Korvan.checkPassword(text.substring(0, text.length() - 1), pass, 936));
    }

    @ParameterizedTest
    @CsvSource({
        "474d81672214616c54497cb60dff1f76, true",
        "474D81672214616C54497CB60DFF1F7, false",
        "474D81672214616C54497CB60DFF1F766, false",
        "474D81672214616C54497CB60DFF1F7G, false",
        "'', false",
        "'474D81672214616C54497CB60DFF1F7\u0000', false",
        "'474D81672214616C54497CB60DFF1F7\u00E9', false",
    })
    void checkPasswordTakesOnlyTheValue(String stored, boolean matches) {
        assertEquals(matches, Korvan.checkPassword("abc", stored, 936));
        assertEquals(matches, Korvan.checkPassword("abc", stored));
    }

    @ParameterizedTest
    @ValueSource(ints = {437, -1, 1, 65001, Integer.MIN_VALUE, Integer.MAX_VALUE})
    void anUnsupportedCodePageIsRefusedWithTheLibrarysSentence(int codepage) {
        String message = UNSUPPORTED_437.replace("437", Integer.toString(codepage));
        for (Executable call : new Executable[] {
                () -> Korvan.entext("a", codepage), () -> Korvan.detext("YQ==", codepage),
                () -> Korvan.detextStrict("YQ==", codepage), () -> Korvan.getpass("a", codepage),
                () -> Korvan.checkPassword("abc", ABC, codepage), () -> new URL(codepage)}) {
            assertEquals(message, assertThrows(IllegalArgumentException.class, call).getMessage());
        }
    }

    @Test
    void nullIsRefused() {
        for (Executable call : new Executable[] {
                () -> Korvan.entext(null), () -> Korvan.detext(null, 936), () -> Korvan.detextStrict(null),
                () -> Korvan.getpass(null, 936), () -> Korvan.checkPassword(null, ABC),
                () -> Korvan.checkPassword("abc", null, 936), () -> new URL().EnText(null),
                () -> new URL().DeText(null), () -> new URL().GetPass(null)}) {
            assertThrows(NullPointerException.class, call);
        }
    }

    @Test
    void theDefaultIsTheLibrarysAnd0NamesIt() {
        assertEquals(936, Korvan.defaultCodepage());
        assertEquals(936, new URL().codepage());
        assertEquals(936, new URL(0).codepage());
        assertEquals("sKE=", Korvan.entext("\u554A"));
        assertEquals("sKE=", Korvan.entext("\u554A", 0));
        assertEquals("\u554A", Korvan.detext("sKE="));
        assertEquals("\u554A", Korvan.detextStrict("sKE="));
        assertEquals(ABC, Korvan.getpass("abc"));
        assertEquals(ABC, new URL().GetPass("abc"));
    }

    @Test
    void detextGivesWhatTheComponentGivesAndStrictSaysWhy() {
        assertEquals("", Korvan.detext("YWJ", 936));
        assertEquals("the length, 3 characters, is not a multiple of 4",
                assertThrows(IllegalArgumentException.class, () -> Korvan.detextStrict("YWJ", 936)).getMessage());
    }

    @Test
    void versionsAndCodePages() {
        assertEquals("1.0", Korvan.version());
        assertEquals("1.0", new URL(1252).Version());
        assertEquals(1252, new URL(1252).codepage());
        assertEquals(true, Korvan.libraryVersion().startsWith("1.0."), Korvan.libraryVersion());
        assertArrayEquals(new int[] {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258},
                Korvan.codepages());
        // The caller's copy.
        Korvan.codepages()[0] = 0;
        assertEquals(874, Korvan.codepages()[0]);
    }
}
