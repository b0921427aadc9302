// How far Java's own charsets are from Windows on each code page korvan has, korvan giving
// Windows's values: the UTF-16 code units (each of the 63,488 that are not surrogates, one at a
// time) that a charset encodes to other bytes, the single bytes it decodes to other text, and on
// the double-byte code pages the lead and trail byte pairs that are a character's code in Windows
// (the pair's character encodes back to the pair) that it decodes to another character. Then the
// README's examples, each of which x-mswin-936 must give otherwise than Windows (the exit status
// is 1 where one does not). Prints the README's section; ExactnessTest checks that the README
// holds it as printed.
//
//     java -cp build/java/korvan.jar bindings/java/bench/Exactness.java
import java.nio.charset.Charset;
import java.util.Arrays;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.korvan.Korvan;

public class Exactness {
    // Java's names for the Windows code pages: its Windows forms, and the standards a Java user
    // may take for them.
    static final Map<Integer, List<String>> NAMES = new LinkedHashMap<>();

    static {
        NAMES.put(874, List.of("x-windows-874"));
        NAMES.put(932, List.of("windows-31j", "Shift_JIS"));
        NAMES.put(936, List.of("x-mswin-936", "GBK", "GB18030"));
        NAMES.put(949, List.of("x-windows-949", "EUC-KR"));
        NAMES.put(950, List.of("x-windows-950", "Big5"));
        for (int cp = 1250; cp <= 1258; ++cp) NAMES.put(cp, List.of("windows-" + cp));
    }

    // The examples on code page 936: a text to encode, or the Base64 of bytes to decode.
    static final String[][] EXAMPLES = {
        {"encode", "\u00B2", "superscript two: best fit, the digit 2"},
        {"encode", "\u00C9", "capital E acute: best fit, the small one's code"},
        {"encode", "\u00A5", "yen sign: best fit, the full-width one's code"},
        {"decode", "gQ==", "0x81, a lead byte alone"},
        {"decode", "YbA=", "a, then 0xB0 alone at the end"},
    };

    static byte[] windowsBytes(String text, int codepage) {
        return Base64.getDecoder().decode(Korvan.entext(text, codepage));
    }

    static String windowsText(byte[] bytes, int codepage) {
        return Korvan.detext(Base64.getEncoder().encodeToString(bytes), codepage);
    }

    static String row(int codepage, Charset charset) {
        int units = 0;
        int encoded = 0;
        for (int unit = 0; unit < 0x10000; ++unit) {
            if (Character.isSurrogate((char) unit)) continue;
            String text = String.valueOf((char) unit);
            ++units;
            if (!Arrays.equals(text.getBytes(charset), windowsBytes(text, codepage))) ++encoded;
        }
        int singles = 0;
        for (int b = 0; b < 256; ++b) {
            byte[] bytes = {(byte) b};
            if (!new String(bytes, charset).equals(windowsText(bytes, codepage))) ++singles;
        }
        String pairs = "-";
        if (codepage >= 932 && codepage <= 950) {
            int mapped = 0;
            int differ = 0;
            for (int lead = 0x81; lead <= 0xFE; ++lead) {
                for (int trail = 0x40; trail <= 0xFE; ++trail) {
                    byte[] pair = {(byte) lead, (byte) trail};
                    String text = windowsText(pair, codepage);
                    if (text.length() != 1 || !Arrays.equals(windowsBytes(text, codepage), pair)) continue;
                    ++mapped;
                    if (!new String(pair, charset).equals(text)) ++differ;
                }
            }
            pairs = String.format("%,d of %,d", differ, mapped);
        }
        return String.format("| %d | %s | %,d of %,d | %d of 256 | %s |", codepage, charset.name(), encoded, units,
                singles, pairs);
    }

    /** A text as the table shows it: printable ASCII as it is, anything else as U+XXXX. */
    static String shown(String text) {
        StringBuilder out = new StringBuilder();
        for (char c : text.toCharArray()) {
            if (c >= 0x21 && c < 0x7F && c != '|') out.append(c);
            else out.append(String.format("U+%04X", (int) c));
        }
        return "`" + out + "`";
    }

    public static void main(String[] args) {
        System.out.println("| code page | Java charset | code units encoded differently | single bytes decoded differently | pairs decoded differently |");
        System.out.println("| --- | --- | --- | --- | --- |");
        for (Map.Entry<Integer, List<String>> entry : NAMES.entrySet()) {
            for (String name : entry.getValue()) {
                if (Charset.isSupported(name)) System.out.println(row(entry.getKey(), Charset.forName(name)));
            }
        }
        System.out.println();
        Charset mswin = Charset.forName("x-mswin-936");
        Charset gbk = Charset.forName("GBK");
        System.out.println("| code page 936 | Windows (korvan) | x-mswin-936 | GBK |");
        System.out.println("| --- | --- | --- | --- |");
        boolean allDiffer = true;
        for (String[] example : EXAMPLES) {
            String windows;
            String java;
            String other;
            if (example[0].equals("encode")) {
                windows = Korvan.entext(example[1], 936);
                java = Base64.getEncoder().encodeToString(example[1].getBytes(mswin));
                other = Base64.getEncoder().encodeToString(example[1].getBytes(gbk));
                System.out.printf("| EnText of %s (%s) | `%s` | `%s` | `%s` |%n", shown(example[1]), example[2], windows, java, other);
            } else {
                byte[] bytes = Base64.getDecoder().decode(example[1]);
                windows = Korvan.detext(example[1], 936);
                java = new String(bytes, mswin);
                other = new String(bytes, gbk);
                System.out.printf("| DeText of `%s` (%s) | %s | %s | %s |%n", example[1], example[2], shown(windows),
                        shown(java), shown(other));
            }
            allDiffer &= !windows.equals(java);
        }
        System.out.printf("%nJava %d.%n", Runtime.version().feature());
        if (!allDiffer) {
            System.err.println("an example gives the same on x-mswin-936 as on Windows");
            System.exit(1);
        }
    }
}
