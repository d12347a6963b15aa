# What the checks refuse, a few of each family: sections, symbols, relocations, instructions and
# the stack.
	.section	.init.text,"ax",@progbits
	.globl	init_module
init_module:
	hlt
	ret
	.section	.init_array,"aw",@init_array
	.quad	init_module
	.comm	kzShared, 4, 4
	.weak	nKZKAL100_malloc
	.section	.tbss,"awT",@nobits
	.type	kzCount, @tls_object
kzCount:
	.zero	4
	.text
	.globl	kzSlip
	.type	kzSlip, @function
kzSlip:
	movl	$kzShared, %eax
	movq	kzTally@GOTPCREL(%rip), %rax
	movl	%fs:kzCount@tpoff, %eax
	addsd	%xmm1, %xmm0
	mov	%rax, %gs:0x28
.LkzInside:
	wrmsr
	syscall
	cli
	int	$0x21
	popcnt	%rdi, %rax
	movq	%rax, kzSlip(%rip)
	call	__muldf3
	call	nKZKAL100_malloc
	mov	%rdi, -8(%rsp)
	sub	$8192, %rsp
	add	$8192, %rsp
	add	$16, %rsp
	jmp	1f + 3
1:	mov	$0xcb010f, %rax
	ret
	.byte	0x0f, 0x04
	.size	kzSlip, .-kzSlip
	.globl	kzSlipInto
	.type	kzSlipInto, @function
kzSlipInto:
	mov	%rdi, (%rsp)
	push	%rbx
	jmp	.LkzInside
	.size	kzSlipInto, .-kzSlipInto
	.section	.rodata
	.quad	kzSlip + 4
