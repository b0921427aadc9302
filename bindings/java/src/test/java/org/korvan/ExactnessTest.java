package org.korvan;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * bench/Exactness.java, run as a user runs it, passes (x-mswin-936 gives otherwise than Windows
 * on each of the README's examples) and prints exactly the README's section, so that the
 * figures there are this JDK's and cannot drift from it.
 */
class ExactnessTest {
    static final String BEGIN = "<!-- Exactness.java: begin -->\n";
    static final String END = "<!-- Exactness.java: end -->\n";

    @Test
    void theReadmeHoldsWhatTheScriptMeasures() throws Exception {
        Path folder = Tables.folder().resolveSibling("bindings").resolve("java");
        Process process = new ProcessBuilder(
                System.getProperty("java.home") + File.separator + "bin" + File.separator + "java",
                "-cp", System.getProperty("java.class.path"), folder.resolve("bench/Exactness.java").toString())
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        String printed = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(process.waitFor(120, TimeUnit.SECONDS));
        assertEquals(0, process.exitValue(), printed);

        String readme = new String(Files.readAllBytes(folder.resolve("README.md")), StandardCharsets.UTF_8);
        int begin = readme.indexOf(BEGIN);
        int end = readme.indexOf(END);
        assertTrue(begin >= 0 && end > begin, "README.md has no section between " + BEGIN.trim() + " and " + END.trim());
        assertEquals(printed, readme.substring(begin + BEGIN.length(), end));
    }
}
