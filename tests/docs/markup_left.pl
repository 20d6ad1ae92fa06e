#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# markup_left.pl PAGE... - prints each line of a rendered manual page where
# scdoc's inline markup was left as text: a '*' or '_' that is set plain
# but touches a bold or underlined character (as in "-o_FILE_", where the
# underline did not start after the bold "-o"), or a plain pair of them
# around a word ("_FILE_", "*--json*"). Exits 1 when it finds any.
# The page is rendered by groff in overstrike form, so that each
# character's style can be read: "c\bc" bold, "_\bc" underlined.
use strict;
use warnings;

my $found = 0;
for my $page (@ARGV) {
    open(my $in, '-|', 'groff', '-man', '-Tascii', '-P-c', '-rLL=200n', $page)
        or die "groff: $!";
    while (my $line = <$in>) {
        chomp $line;
        # One entry per character shown: [character, styled].
        my @cells;
        while ($line =~ /\G(?:(.)\x08(.)|(.))/gs) {
            if (defined $3) { push @cells, [$3, 0]; }
            else { push @cells, [$2, 1]; }
        }
        my $text = join '', map { $_->[0] } @cells;
        my $bad = 0;
        for my $i (0 .. $#cells) {
            my ($c, $styled) = @{$cells[$i]};
            next if $styled || ($c ne '*' && $c ne '_');
            for my $j ($i - 1, $i + 1) {
                next if $j < 0 || $j > $#cells;
                my ($n, $nstyled) = @{$cells[$j]};
                $bad = 1 if $nstyled && $n =~ /\S/;
            }
        }
        # A plain pair around a word: "_FILE_", "*bold*".
        my $plain = join '', map { $_->[1] ? "\x01" : $_->[0] } @cells;
        $bad = 1 if $plain =~ /(?:^|[\s(,])([*_])[A-Za-z][^\s*_]*\1(?:$|[\s.,;:)])/;
        if ($bad) {
            print "$page: $text\n";
            $found = 1;
        }
    }
    close $in;
}
exit $found;
