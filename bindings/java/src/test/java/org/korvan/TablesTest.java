package org.korvan;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** Every case of the shared tables, through Korvan's methods and the URL class alike. */
class TablesTest {
    static List<Tables.Vector> vectors() throws IOException {
        return Tables.vectors();
    }

    static List<Tables.Strict> strict() throws IOException {
        return Tables.strict();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("vectors")
    void vector(Tables.Vector v) {
        URL url = new URL(v.codepage);
        switch (v.function) {
            case "entext":
                assertEquals(v.output, Korvan.entext(v.input, v.codepage));
                assertEquals(v.output, url.EnText(v.input));
                break;
            case "detext":
                assertEquals(v.output, Korvan.detext(v.input, v.codepage));
                assertEquals(v.output, url.DeText(v.input));
                break;
            default:
                assertEquals(v.output, Korvan.getpass(v.input, v.codepage));
                assertEquals(v.output, url.GetPass(v.input));
                assertTrue(Korvan.checkPassword(v.input, v.output, v.codepage));
                assertTrue(Korvan.checkPassword(v.input, v.output.toLowerCase(), v.codepage));
                assertFalse(Korvan.checkPassword(v.input + "x", v.output, v.codepage));
                break;
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("strict")
    void strict(Tables.Strict c) {
        if (c.problem.isEmpty()) {
            assertEquals(c.decoded, Korvan.detextStrict(c.input, c.codepage));
            // A sound value decodes as the component decodes it.
            assertEquals(c.decoded, Korvan.detext(c.input, c.codepage));
        } else {
            IllegalArgumentException e =
                    assertThrows(IllegalArgumentException.class, () -> Korvan.detextStrict(c.input, c.codepage));
            assertEquals(c.problem, e.getMessage());
        }
    }
}
