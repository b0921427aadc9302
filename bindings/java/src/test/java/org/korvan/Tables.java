package org.korvan;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The repository's shared tables, tests/vectors.tsv and tests/strict.tsv, read from the files
 * (the folder is the system property korvan.tests), so that a value is written once for every
 * suite. A line that is not a case fails the reading: a typing error is a failure, not a case
 * skipped.
 */
final class Tables {
    private Tables() {}

    /** A line of vectors.tsv: function, code page, input, output. */
    static final class Vector {
        final String function;
        final int codepage;
        final String input;
        final String output;
        final int line;

        Vector(String[] fields, int line) {
            this.function = fields[0];
            this.codepage = Integer.parseInt(fields[1]);
            this.input = fields[2];
            this.output = fields[3];
            this.line = line;
        }

        @Override
        public String toString() {
            return "vectors.tsv:" + line + " " + function + " " + codepage + " '" + input + "'";
        }
    }

    /** A line of strict.tsv: code page, input (with its escapes read), decoded text, problem. */
    static final class Strict {
        final int codepage;
        final String input;
        final String decoded;
        final String problem;
        final int line;

        Strict(String[] fields, int line) {
            this.codepage = Integer.parseInt(fields[0]);
            this.input = unescape(fields[1], line);
            this.decoded = fields[2];
            this.problem = fields[3];
            this.line = line;
        }

        @Override
        public String toString() {
            return "strict.tsv:" + line + " " + codepage + " '" + input + "'";
        }
    }

    static Path folder() {
        String folder = System.getProperty("korvan.tests");
        if (folder == null) throw new IllegalStateException("set the system property korvan.tests to the repository's tests folder");
        return Paths.get(folder);
    }

    static List<Vector> vectors() throws IOException {
        List<Vector> cases = new ArrayList<>();
        for (Row row : rows("vectors.tsv", "function\tcodepage")) {
            if (!Arrays.asList("entext", "detext", "getpass").contains(row.fields[0]) || !number(row.fields[1]))
                throw new IOException("vectors.tsv:" + row.line + ": not a case of entext, detext or getpass on a code page");
            cases.add(new Vector(row.fields, row.line));
        }
        return cases;
    }

    static List<Strict> strict() throws IOException {
        List<Strict> cases = new ArrayList<>();
        for (Row row : rows("strict.tsv", "codepage\tinput")) {
            if (!number(row.fields[0])) throw new IOException("strict.tsv:" + row.line + ": not a code page");
            cases.add(new Strict(row.fields, row.line));
        }
        return cases;
    }

    private static final class Row {
        final String[] fields;
        final int line;

        Row(String[] fields, int line) {
            this.fields = fields;
            this.line = line;
        }
    }

    /** The cases of a table: four tab-separated fields a line, after comments and the header. */
    private static List<Row> rows(String name, String header) throws IOException {
        List<String> lines = Files.readAllLines(folder().resolve(name), StandardCharsets.UTF_8);
        List<Row> rows = new ArrayList<>();
        boolean headerSeen = false;
        for (int i = 0; i < lines.size(); ++i) {
            String line = lines.get(i);
            if (line.endsWith("\r")) line = line.substring(0, line.length() - 1);
            if (line.isEmpty() || line.startsWith("#")) continue;
            String[] fields = line.split("\t", -1);
            if (fields.length != 4) throw new IOException(name + ":" + (i + 1) + ": not four fields");
            if (!headerSeen) {
                if (!line.startsWith(header + "\t")) throw new IOException(name + ":" + (i + 1) + ": not the header");
                headerSeen = true;
                continue;
            }
            rows.add(new Row(fields, i + 1));
        }
        if (rows.isEmpty()) throw new IOException(name + ": no cases");
        return rows;
    }

    private static boolean number(String field) {
        return !field.isEmpty() && field.chars().allMatch(c -> c >= '0' && c <= '9');
    }

    /** strict.tsv's input escapes: \r, \n, \t and \\. */
    private static String unescape(String field, int line) {
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < field.length(); ++i) {
            char c = field.charAt(i);
            if (c != '\\') {
                text.append(c);
                continue;
            }
            char next = ++i < field.length() ? field.charAt(i) : ' ';
            switch (next) {
                case 'r': text.append('\r'); break;
                case 'n': text.append('\n'); break;
                case 't': text.append('\t'); break;
                case '\\': text.append('\\'); break;
                default: throw new IllegalArgumentException("strict.tsv:" + line + ": unknown escape \\" + next);
            }
        }
        return text.toString();
    }
}
