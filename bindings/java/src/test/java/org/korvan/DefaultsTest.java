package org.korvan;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The default code page and the loading of the native part, each in a JVM of its own (Probe), as
 * a JVM reads the default once and loads the library once.
 */
class DefaultsTest {
    static final String SUPPORTED = "the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258";

    /** Probe's lines, run with the JVM options and KORVAN_CODEPAGE (null: unset). */
    static List<String> probe(String environment, String... options) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
        command.addAll(Arrays.asList(options));
        command.addAll(Arrays.asList("-cp", System.getProperty("java.class.path"), Probe.class.getName()));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().remove("KORVAN_CODEPAGE");
        if (environment != null) builder.environment().put("KORVAN_CODEPAGE", environment);
        Process process = builder.start();
        byte[] output = process.getInputStream().readAllBytes();
        assertTrue(process.waitFor(60, TimeUnit.SECONDS));
        String text = new String(output, StandardCharsets.UTF_8);
        assertEquals(0, process.exitValue(), text);
        return Arrays.asList(text.split("\n"));
    }

    // The property first, else the library's KORVAN_CODEPAGE, else 936; "later" shows the first
    // reading kept after the property changed.
    @ParameterizedTest
    @CsvSource(delimiter = '|', nullValues = "-", value = {
        "-    | -    | 936",
        "932  | -    | 932",
        "932  | 1252 | 932",
        "-    | 932  | 932",
        "0    | 932  | 932",
        "''   | 932  | 932",
    })
    void theDefaultIsThePropertyElseTheLibrarys(String property, String environment, String expected)
            throws Exception {
        List<String> lines = property == null ? probe(environment) : probe(environment, "-Dkorvan.codepage=" + property);
        assertEquals("default " + expected, lines.get(0));
        assertEquals("entext " + Korvan.entext("\u3042", Integer.parseInt(expected)), lines.get(1));
        assertEquals("later " + expected, lines.get(2));
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', nullValues = "-", value = {
        "abc | -   | the system property korvan.codepage: code page abc is not supported; " + SUPPORTED,
        "437 | -   | the system property korvan.codepage: code page 437 is not supported; " + SUPPORTED,
        "-1  | 932 | the system property korvan.codepage: code page -1 is not supported; " + SUPPORTED,
        "-   | 437 | the variable KORVAN_CODEPAGE: code page 437 is not supported; " + SUPPORTED,
        "-   | abc | the variable KORVAN_CODEPAGE: not a code page number; " + SUPPORTED,
        "0   | abc | the variable KORVAN_CODEPAGE: not a code page number; " + SUPPORTED,
    })
    void aDefaultThatNamesNoneIsRefusedOnEveryCallThatTakesIt(String property, String environment, String message)
            throws Exception {
        List<String> lines = property == null ? probe(environment) : probe(environment, "-Dkorvan.codepage=" + property);
        String error = "IllegalArgumentException: " + message;
        assertEquals(Arrays.asList("default " + error, "entext " + error, "later " + error), lines.subList(0, 3));
    }

    @Test
    void theJarsLibraryIsExtractedPrivatelyAndRemoved(@TempDir Path temporary) throws Exception {
        List<String> lines = probe(null, "-Djava.io.tmpdir=" + temporary, "-Djava.library.path=" + temporary);
        String library = lines.get(3);
        assertTrue(library.startsWith("library " + temporary + File.separator + Native.LIBRARY)
                && library.endsWith(" (deleted)"), library);
        try (Stream<Path> left = Files.list(temporary)) {
            assertEquals(0, left.count());
        }
    }

    @Test
    void aLibraryOnJavaLibraryPathIsTakenFirst(@TempDir Path folder) throws Exception {
        Path file = folder.resolve(System.mapLibraryName(Native.LIBRARY));
        try (InputStream in = Native.class.getResourceAsStream(
                "native/" + Native.platform() + "/" + System.mapLibraryName(Native.LIBRARY))) {
            Files.copy(in, file);
        }
        List<String> lines = probe(null, "-Djava.library.path=" + folder);
        assertEquals("default 936", lines.get(0));
        assertEquals("library " + file, lines.get(3));
    }
}
