package org.korvan;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * Run in a JVM of its own by DefaultsTest, as the default is read once: prints the default code
 * page (or why there is none), EnText of U+3042 on it, the default again after the property has
 * changed, and the file the native part was loaded from.
 */
public final class Probe {
    public static void main(String[] args) throws IOException {
        System.out.println("default " + attempt(() -> Integer.toString(Korvan.defaultCodepage())));
        System.out.println("entext " + attempt(() -> Korvan.entext("\u3042")));
        System.setProperty(Korvan.CODEPAGE_PROPERTY, "1258");
        System.out.println("later " + attempt(() -> Integer.toString(Korvan.defaultCodepage())));
        for (String line : Files.readAllLines(Paths.get("/proc/self/maps"), StandardCharsets.UTF_8)) {
            int at = line.indexOf('/');
            if (at >= 0 && line.contains(Native.LIBRARY)) {
                System.out.println("library " + line.substring(at));
                break;
            }
        }
    }

    interface Call {
        String run();
    }

    private static String attempt(Call call) {
        try {
            return call.run();
        } catch (IllegalArgumentException e) {
            return "IllegalArgumentException: " + e.getMessage();
        }
    }
}
